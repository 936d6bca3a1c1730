import { PRODUCT_NAME } from '../config/settings';

/** The product name as a wordmark: the first letter slanted, one letter in the brand blue. */
export function Wordmark({ className }: { className?: string }) {
  const first = PRODUCT_NAME.slice(0, 1);
  const markAt = PRODUCT_NAME.indexOf('v');
  const middle = PRODUCT_NAME.slice(1, markAt);
  const mark = PRODUCT_NAME.slice(markAt, markAt + 1);
  const rest = PRODUCT_NAME.slice(markAt + 1);
  return (
    <span className={className} aria-label={PRODUCT_NAME} role="img">
      <span className="first" aria-hidden="true">
        {first}
      </span>
      <span aria-hidden="true">{middle}</span>
      <span className="mark" aria-hidden="true">
        {mark}
      </span>
      <span aria-hidden="true">{rest}</span>
    </span>
  );
}
