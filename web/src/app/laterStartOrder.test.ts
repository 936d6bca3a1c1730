// The later start-up work runs once the first screen is up, and the background work and the signed-in
// frame load only after it.
import { beginLaterStart, laterStartDone } from './laterStart';
import { loadSessionServices, loadSignedInShell } from './lazyPages';

const order = vi.hoisted(() => [] as string[]);
vi.mock('./afterFirstScreen', () => ({
  startAfterFirstScreen: () => order.push('later start-up work'),
}));
vi.mock('./SessionServices', () => {
  order.push('background work loaded');
  return { default: () => null };
});
vi.mock('./SignedInShell', () => ({ default: () => null }));

it('runs the later work when the first screen is up, before the background work and the frame', async () => {
  let firstScreen!: () => void;
  beginLaterStart(new Promise<void>((resolve) => (firstScreen = resolve)));
  const frame = loadSignedInShell().then(() => order.push('frame loaded'));
  const services = loadSessionServices();
  await new Promise((resolve) => setTimeout(resolve, 20));
  expect(order).toEqual([]);
  firstScreen();
  await Promise.all([frame, services, laterStartDone()]);
  expect(order).toEqual(['later start-up work', 'background work loaded', 'frame loaded']);
});
