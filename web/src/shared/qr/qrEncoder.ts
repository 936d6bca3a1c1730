// A QR symbol encoder for byte-mode text, drawn in the page so that no image service is needed.

export type EccLevel = 'L' | 'M' | 'Q' | 'H';

export interface QrSymbol {
  version: number;
  size: number;
  mask: number;
  /** modules[y][x], true for dark. */
  modules: boolean[][];
}

const FORMAT_BITS: Record<EccLevel, number> = { L: 1, M: 0, Q: 3, H: 2 };
const LEVEL_INDEX: Record<EccLevel, number> = { L: 0, M: 1, Q: 2, H: 3 };

// Error-correction codewords per block and number of blocks, by level and version (index 0 unused).
// prettier-ignore
const ECC_PER_BLOCK: readonly (readonly number[])[] = [
  [0, 7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28, 28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30],
  [0, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26, 26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28],
  [0, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30, 28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30],
  [0, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28, 30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30],
];
// prettier-ignore
const BLOCKS: readonly (readonly number[])[] = [
  [0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8, 8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25],
  [0, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16, 17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49],
  [0, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20, 23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68],
  [0, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25, 25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81],
];

// GF(256) with the polynomial x^8 + x^4 + x^3 + x^2 + 1.
const EXP = new Uint8Array(512);
const LOG = new Uint8Array(256);
{
  let x = 1;
  for (let i = 0; i < 255; i += 1) {
    EXP[i] = x;
    LOG[x] = i;
    x <<= 1;
    if (x & 0x100) x ^= 0x11d;
  }
  for (let i = 255; i < 512; i += 1) EXP[i] = EXP[i - 255]!;
}

export function gfMultiply(a: number, b: number): number {
  return a === 0 || b === 0 ? 0 : EXP[LOG[a]! + LOG[b]!]!;
}

/** The error-correction codewords of one block. */
export function reedSolomon(data: readonly number[], eccLength: number): number[] {
  // Generator (x - a^0)(x - a^1)…, highest coefficient (1) left implicit.
  let gen = [1];
  for (let i = 0; i < eccLength; i += 1) {
    const next = new Array<number>(gen.length + 1).fill(0);
    for (let j = 0; j < gen.length; j += 1) {
      next[j] = next[j]! ^ gen[j]!;
      next[j + 1] = next[j + 1]! ^ gfMultiply(gen[j]!, EXP[i]!);
    }
    gen = next;
  }
  const rem = new Array<number>(eccLength).fill(0);
  for (const byte of data) {
    const factor = byte ^ rem[0]!;
    rem.shift();
    rem.push(0);
    for (let j = 0; j < eccLength; j += 1) rem[j] = rem[j]! ^ gfMultiply(gen[j + 1]!, factor);
  }
  return rem;
}

export function rawDataModules(version: number): number {
  let result = (16 * version + 128) * version + 64;
  if (version >= 2) {
    const align = Math.floor(version / 7) + 2;
    result -= (25 * align - 10) * align - 55;
    if (version >= 7) result -= 36;
  }
  return result;
}

export function dataCodewords(version: number, level: EccLevel): number {
  const l = LEVEL_INDEX[level];
  return Math.floor(rawDataModules(version) / 8) - ECC_PER_BLOCK[l]![version]! * BLOCKS[l]![version]!;
}

export function alignmentPositions(version: number): number[] {
  if (version === 1) return [];
  const size = version * 4 + 17;
  const count = Math.floor(version / 7) + 2;
  const step = version === 32 ? 26 : Math.ceil((size - 13) / (count * 2 - 2)) * 2;
  const result = [6];
  for (let pos = size - 7; result.length < count; pos -= step) result.splice(1, 0, pos);
  return result;
}

/** The 15 format bits (level, mask, BCH remainder, fixed mask) as one number, bit 14 first. */
export function formatBits(level: EccLevel, mask: number): number {
  const data = (FORMAT_BITS[level] << 3) | mask;
  let rem = data;
  for (let i = 0; i < 10; i += 1) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
  return ((data << 10) | rem) ^ 0x5412;
}

/** The 18 version bits of versions 7 and above. */
export function versionBits(version: number): number {
  let rem = version;
  for (let i = 0; i < 12; i += 1) rem = (rem << 1) ^ ((rem >> 11) * 0x1f25);
  return (version << 12) | rem;
}

const MASKS: readonly ((y: number, x: number) => boolean)[] = [
  (y, x) => (y + x) % 2 === 0,
  (y) => y % 2 === 0,
  (_y, x) => x % 3 === 0,
  (y, x) => (y + x) % 3 === 0,
  (y, x) => (Math.floor(y / 2) + Math.floor(x / 3)) % 2 === 0,
  (y, x) => ((y * x) % 2) + ((y * x) % 3) === 0,
  (y, x) => (((y * x) % 2) + ((y * x) % 3)) % 2 === 0,
  (y, x) => (((y + x) % 2) + ((y * x) % 3)) % 2 === 0,
];

export function maskApplies(mask: number, y: number, x: number): boolean {
  return MASKS[mask]!(y, x);
}

class Grid {
  readonly modules: boolean[][];
  readonly reserved: boolean[][];
  constructor(readonly size: number) {
    this.modules = Array.from({ length: size }, () => new Array<boolean>(size).fill(false));
    this.reserved = Array.from({ length: size }, () => new Array<boolean>(size).fill(false));
  }
  fn(x: number, y: number, dark: boolean): void {
    this.modules[y]![x] = dark;
    this.reserved[y]![x] = true;
  }
}

function drawFunctionPatterns(g: Grid, version: number): void {
  const size = g.size;
  for (let i = 0; i < size; i += 1) {
    g.fn(6, i, i % 2 === 0);
    g.fn(i, 6, i % 2 === 0);
  }
  for (const [cx, cy] of [
    [3, 3],
    [size - 4, 3],
    [3, size - 4],
  ] as const) {
    for (let dy = -4; dy <= 4; dy += 1) {
      for (let dx = -4; dx <= 4; dx += 1) {
        const x = cx + dx;
        const y = cy + dy;
        if (x < 0 || y < 0 || x >= size || y >= size) continue;
        const d = Math.max(Math.abs(dx), Math.abs(dy));
        g.fn(x, y, d !== 2 && d !== 4);
      }
    }
  }
  const align = alignmentPositions(version);
  const last = align.length - 1;
  align.forEach((ay, i) =>
    align.forEach((ax, j) => {
      if ((i === 0 && j === 0) || (i === 0 && j === last) || (i === last && j === 0)) return;
      for (let dy = -2; dy <= 2; dy += 1)
        for (let dx = -2; dx <= 2; dx += 1)
          g.fn(ax + dx, ay + dy, Math.max(Math.abs(dx), Math.abs(dy)) !== 1);
    }),
  );
  drawFormat(g, 'M', 0); // reserves the areas; redrawn once the mask is chosen
  if (version >= 7) {
    const bits = versionBits(version);
    for (let i = 0; i < 18; i += 1) {
      const dark = ((bits >> i) & 1) === 1;
      const a = size - 11 + (i % 3);
      const b = Math.floor(i / 3);
      g.fn(a, b, dark);
      g.fn(b, a, dark);
    }
  }
}

function drawFormat(g: Grid, level: EccLevel, mask: number): void {
  const bits = formatBits(level, mask);
  const bit = (i: number) => ((bits >> i) & 1) === 1;
  const size = g.size;
  for (let i = 0; i <= 5; i += 1) g.fn(8, i, bit(i));
  g.fn(8, 7, bit(6));
  g.fn(8, 8, bit(7));
  g.fn(7, 8, bit(8));
  for (let i = 9; i < 15; i += 1) g.fn(14 - i, 8, bit(i));
  for (let i = 0; i < 8; i += 1) g.fn(size - 1 - i, 8, bit(i));
  for (let i = 8; i < 15; i += 1) g.fn(8, size - 15 + i, bit(i));
  g.fn(8, size - 8, true);
}

/** The modules that carry data, in placement order (two-column zig-zag from the bottom right). */
export function dataModuleOrder(reserved: readonly (readonly boolean[])[]): [number, number][] {
  const size = reserved.length;
  const order: [number, number][] = [];
  let upward = true;
  for (let right = size - 1; right >= 1; right -= 2) {
    if (right === 6) right = 5;
    for (let k = 0; k < size; k += 1) {
      const y = upward ? size - 1 - k : k;
      for (const x of [right, right - 1]) if (!reserved[y]![x]) order.push([x, y]);
    }
    upward = !upward;
  }
  return order;
}

// Text beyond ASCII carries the UTF-8 designator, so that readers do not guess another charset.
const utf8Header = (bytes: readonly number[]) => (bytes.some((b) => b >= 0x80) ? 12 : 0);

function codewordsFor(bytes: readonly number[], version: number, level: EccLevel): number[] {
  const capacity = dataCodewords(version, level);
  const bits: number[] = [];
  const put = (value: number, length: number) => {
    for (let i = length - 1; i >= 0; i -= 1) bits.push((value >>> i) & 1);
  };
  if (utf8Header(bytes) > 0) {
    put(0b0111, 4);
    put(26, 8);
  }
  put(0b0100, 4);
  put(bytes.length, version <= 9 ? 8 : 16);
  for (const b of bytes) put(b, 8);
  put(0, Math.min(4, capacity * 8 - bits.length));
  put(0, (8 - (bits.length % 8)) % 8);
  const data: number[] = [];
  for (let i = 0; i < bits.length; i += 8) data.push(bits.slice(i, i + 8).reduce((a, b) => (a << 1) | b, 0));
  for (let pad = 0xec; data.length < capacity; pad ^= 0xec ^ 0x11) data.push(pad);

  const l = LEVEL_INDEX[level];
  const blockCount = BLOCKS[l]![version]!;
  const eccLength = ECC_PER_BLOCK[l]![version]!;
  const total = Math.floor(rawDataModules(version) / 8);
  const shortBlocks = blockCount - (total % blockCount);
  const shortLength = Math.floor(total / blockCount) - eccLength;
  const blocks: number[][] = [];
  const eccs: number[][] = [];
  for (let i = 0, at = 0; i < blockCount; i += 1) {
    const length = shortLength + (i < shortBlocks ? 0 : 1);
    const block = data.slice(at, at + length);
    at += length;
    blocks.push(block);
    eccs.push(reedSolomon(block, eccLength));
  }
  const out: number[] = [];
  for (let i = 0; i <= shortLength; i += 1) for (const b of blocks) if (i < b.length) out.push(b[i]!);
  for (let i = 0; i < eccLength; i += 1) for (const e of eccs) out.push(e[i]!);
  return out;
}

function penalty(m: readonly (readonly boolean[])[]): number {
  const size = m.length;
  let score = 0;
  const line = (get: (i: number) => boolean) => {
    let run = 1;
    let s = 0;
    for (let i = 1; i <= size; i += 1) {
      if (i < size && get(i) === get(i - 1)) run += 1;
      else {
        if (run >= 5) s += run - 2;
        run = 1;
      }
    }
    const bits = Array.from({ length: size }, (_, i) => (get(i) ? '1' : '0')).join('');
    for (const p of ['10111010000', '00001011101'])
      for (let at = bits.indexOf(p); at >= 0; at = bits.indexOf(p, at + 1)) s += 40;
    return s;
  };
  let dark = 0;
  for (let i = 0; i < size; i += 1) {
    score += line((j) => m[i]![j]!) + line((j) => m[j]![i]!);
    for (let j = 0; j < size; j += 1) {
      if (m[i]![j]) dark += 1;
      if (i + 1 < size && j + 1 < size) {
        const c = m[i]![j];
        if (c === m[i]![j + 1] && c === m[i + 1]![j] && c === m[i + 1]![j + 1]) score += 3;
      }
    }
  }
  score += Math.floor(Math.abs(dark * 20 - size * size * 10) / (size * size)) * 10;
  return score;
}

/** Encodes the text's UTF-8 bytes in the smallest version that holds them; throws when none does. */
export function encodeQr(text: string, level: EccLevel = 'M'): QrSymbol {
  const bytes = Array.from(new TextEncoder().encode(text));
  let version = 1;
  const header = utf8Header(bytes) + 4;
  while (
    version <= 40 &&
    header + (version <= 9 ? 8 : 16) + bytes.length * 8 > dataCodewords(version, level) * 8
  )
    version += 1;
  if (version > 40) throw new Error('Text too long for a QR code');
  const size = version * 4 + 17;
  const codewords = codewordsFor(bytes, version, level);

  const base = new Grid(size);
  drawFunctionPatterns(base, version);
  const order = dataModuleOrder(base.reserved);
  order.forEach(([x, y], i) => {
    const byte = codewords[i >> 3];
    base.modules[y]![x] = byte !== undefined && ((byte >> (7 - (i & 7))) & 1) === 1;
  });

  let best: QrSymbol | null = null;
  let bestScore = Infinity;
  for (let mask = 0; mask < 8; mask += 1) {
    const g = new Grid(size);
    base.modules.forEach((row, y) => row.forEach((v, x) => (g.modules[y]![x] = v)));
    base.reserved.forEach((row, y) => row.forEach((v, x) => (g.reserved[y]![x] = v)));
    for (const [x, y] of order) if (maskApplies(mask, y, x)) g.modules[y]![x] = !g.modules[y]![x];
    drawFormat(g, level, mask);
    const score = penalty(g.modules);
    if (score < bestScore) {
      bestScore = score;
      best = { version, size, mask, modules: g.modules };
    }
  }
  return best!;
}

/** The symbol as an SVG image address, with the customary four-module quiet zone. */
export function qrSvgDataUrl(symbol: QrSymbol, margin = 4): string {
  const full = symbol.size + margin * 2;
  let path = '';
  symbol.modules.forEach((row, y) =>
    row.forEach((dark, x) => {
      if (dark) path += `M${x + margin} ${y + margin}h1v1h-1z`;
    }),
  );
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${full} ${full}" shape-rendering="crispEdges">` +
    `<rect width="${full}" height="${full}" fill="#fff"/><path d="${path}" fill="#000"/></svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}
