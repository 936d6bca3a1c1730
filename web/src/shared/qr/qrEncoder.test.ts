import {
  alignmentPositions,
  encodeQr,
  formatBits,
  gfMultiply,
  maskApplies,
  qrSvgDataUrl,
  reedSolomon,
  versionBits,
  type QrSymbol,
} from './qrEncoder';

// Reads a symbol back without the encoder's placement code: function areas, zig-zag, masks and
// block layout are worked out here again from the symbol's geometry.
function readSymbol(
  s: QrSymbol,
  eccPerBlock: number,
  blocks: number,
): { bytes: number[]; syndromesZero: boolean } {
  const n = s.size;
  const fn = Array.from({ length: n }, () => new Array<boolean>(n).fill(false));
  const mark = (x: number, y: number) => {
    if (x >= 0 && y >= 0 && x < n && y < n) fn[y]![x] = true;
  };
  for (let i = 0; i < n; i += 1) {
    mark(6, i);
    mark(i, 6);
  }
  // Finders with separators, and the format areas beside them (the dark module included).
  for (let y = 0; y < 9; y += 1) for (let x = 0; x < 9; x += 1) mark(x, y);
  for (let y = 0; y < 9; y += 1) for (let x = n - 8; x < n; x += 1) mark(x, y);
  for (let y = n - 8; y < n; y += 1) for (let x = 0; x < 9; x += 1) mark(x, y);
  const align = alignmentPositions(s.version);
  for (const ay of align)
    for (const ax of align) {
      if ((ax < 9 && ay < 9) || (ax < 9 && ay > n - 9) || (ax > n - 9 && ay < 9)) continue;
      for (let dy = -2; dy <= 2; dy += 1) for (let dx = -2; dx <= 2; dx += 1) mark(ax + dx, ay + dy);
    }
  if (s.version >= 7)
    for (let a = n - 11; a < n - 8; a += 1)
      for (let b = 0; b < 6; b += 1) {
        mark(a, b);
        mark(b, a);
      }
  const bits: number[] = [];
  let col = n - 1;
  let dir = -1;
  while (col > 0) {
    if (col === 6) col -= 1;
    for (let step = 0; step < n; step += 1) {
      const y = dir < 0 ? n - 1 - step : step;
      for (const x of [col, col - 1])
        if (!fn[y]![x]) bits.push(Number(s.modules[y]![x]! !== maskApplies(s.mask, y, x)));
    }
    dir = -dir;
    col -= 2;
  }
  const codewords: number[] = [];
  for (let i = 0; i + 8 <= bits.length; i += 8)
    codewords.push(bits.slice(i, i + 8).reduce((a, b) => a * 2 + b, 0));
  const total = codewords.length;
  const longBlocks = total % blocks;
  const shortLength = Math.floor(total / blocks) - eccPerBlock;
  const lengths = Array.from({ length: blocks }, (_, i) => shortLength + (i >= blocks - longBlocks ? 1 : 0));
  const data: number[][] = lengths.map(() => []);
  let at = 0;
  for (let i = 0; i <= shortLength; i += 1)
    for (let b = 0; b < blocks; b += 1) if (i < lengths[b]!) data[b]!.push(codewords[at++]!);
  const ecc: number[][] = lengths.map(() => []);
  for (let i = 0; i < eccPerBlock; i += 1) for (let b = 0; b < blocks; b += 1) ecc[b]!.push(codewords[at++]!);
  // A sound block evaluates to zero at every root of the generator.
  let syndromesZero = true;
  data.forEach((d, b) => {
    const poly = [...d, ...ecc[b]!];
    for (let r = 0, root = 1; r < eccPerBlock; r += 1, root = gfMultiply(root, 2)) {
      let acc = 0;
      for (const c of poly) acc = gfMultiply(acc, root) ^ c;
      if (acc !== 0) syndromesZero = false;
    }
  });
  const stream = data.flat().flatMap((c) => Array.from({ length: 8 }, (_, i) => (c >> (7 - i)) & 1));
  const read = (from: number, len: number) => stream.slice(from, from + len).reduce((a, b) => a * 2 + b, 0);
  let at0 = 0;
  if (read(0, 4) === 0b0111) {
    expect(read(4, 8)).toBe(26);
    at0 = 12;
  }
  expect(read(at0, 4)).toBe(0b0100);
  const countBits = s.version <= 9 ? 8 : 16;
  const count = read(at0 + 4, countBits);
  const bytes = Array.from({ length: count }, (_, i) => read(at0 + 4 + countBits + i * 8, 8));
  return { bytes, syndromesZero };
}

describe('QR encoder', () => {
  it('compute the error-correction codewords of the worked 1-M example', () => {
    const data = [32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17, 236, 17];
    expect(reedSolomon(data, 10)).toEqual([196, 35, 39, 119, 235, 215, 231, 226, 93, 23]);
  });

  it.each([
    ['M', 0, '101010000010010'],
    ['M', 1, '101000100100101'],
    ['M', 2, '101111001111100'],
    ['M', 3, '101101101001011'],
    ['M', 4, '100010111111001'],
    ['M', 5, '100000011001110'],
    ['M', 6, '100111110010111'],
    ['M', 7, '100101010100000'],
    ['L', 0, '111011111000100'],
    ['H', 0, '001011010001001'],
  ] as const)('give level %s mask %i the format string %s', (level, mask, expected) => {
    expect(formatBits(level, mask).toString(2).padStart(15, '0')).toBe(expected);
  });

  it('give version 7 its version string and alignment centres', () => {
    expect(versionBits(7).toString(2).padStart(18, '0')).toBe('000111110010010100');
    expect(alignmentPositions(2)).toEqual([6, 18]);
    expect(alignmentPositions(7)).toEqual([6, 22, 38]);
    expect(alignmentPositions(32)).toEqual([6, 34, 60, 86, 112, 138]);
  });

  it.each([
    ['a', 1],
    ['x'.repeat(14), 1],
    ['x'.repeat(15), 2],
    ['x'.repeat(62), 4],
    ['x'.repeat(213), 10],
    ['x'.repeat(2331), 40],
  ])('pick the smallest version for %#', (text, version) => {
    expect(encodeQr(text).version).toBe(version);
  });

  it('mark text beyond ASCII as UTF-8 and count its header', () => {
    expect(encodeQr('é'.repeat(6)).version).toBe(1);
    expect(encodeQr('é'.repeat(7)).version).toBe(2);
    expect(encodeQr('x'.repeat(14)).version).toBe(1);
  });

  it('refuse a text beyond the largest symbol', () => {
    expect(() => encodeQr('x'.repeat(2332))).toThrow('Text too long for a QR code');
  });

  // Level M: error-correction codewords per block and blocks, versions 1 to 9.
  const M_ECC = [0, 10, 16, 26, 18, 24, 16, 18, 22, 22];
  const M_BLOCKS = [0, 1, 1, 1, 2, 2, 4, 4, 4, 5];
  it.each([
    ['a 1-M symbol', 'https://cal.example/jane', 2],
    ['a two-block symbol', 'mailto:?subject=Saw your open house at 12 Elm St&body=Hi Jane', 4],
    [
      'a symbol with version bits and uneven blocks',
      'BEGIN:VCARD\nVERSION:3.0\nFN:Jané Ågent\n'.repeat(4),
      9,
    ],
  ])('read %s back intact', (_name, text, version) => {
    const s = encodeQr(text);
    expect(s.version).toBe(version);
    const { bytes, syndromesZero } = readSymbol(s, M_ECC[version]!, M_BLOCKS[version]!);
    expect(syndromesZero).toBe(true);
    expect(new TextDecoder().decode(new Uint8Array(bytes))).toBe(text);
  });

  it('draw finders, timing and both format copies where a reader looks for them', () => {
    const s = encodeQr('tel:+14805551234');
    const m = s.modules;
    const n = s.size;
    const finderRow = [true, true, true, true, true, true, true, false];
    expect(m[0]!.slice(0, 8)).toEqual(finderRow);
    expect(m[n - 1]!.slice(0, 8)).toEqual(finderRow);
    expect(m[0]!.slice(n - 8).reverse()).toEqual(finderRow);
    expect(Array.from({ length: n - 16 }, (_, i) => m[6]![8 + i])).toEqual(
      Array.from({ length: n - 16 }, (_, i) => i % 2 === 0),
    );
    const bits = formatBits('M', s.mask);
    const bit = (i: number) => ((bits >> i) & 1) === 1;
    // Most significant bit at the left of row 8 and at the bottom of column 8.
    expect(m[8]![0]).toBe(bit(14));
    expect(m[n - 1]![8]).toBe(bit(14));
    expect(m[8]![n - 1]).toBe(bit(0));
    expect(m[0]![8]).toBe(bit(0));
    expect(m[n - 8]![8]).toBe(true);
  });

  it('render an SVG image address with a quiet zone', () => {
    const url = qrSvgDataUrl(encodeQr('hi'));
    expect(url.startsWith('data:image/svg+xml;charset=utf-8,')).toBe(true);
    expect(decodeURIComponent(url)).toContain('viewBox="0 0 29 29"');
  });
});
