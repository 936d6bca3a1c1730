import { useEffect, useRef } from 'react';

import { msToBeatAfter } from '../../app/boot';
import { ageText, msUntilAgeChanges } from './filters';

const label = (lastFetch: string | null, now: number) => `Updated ${ageText(lastFetch, now)} ago`;

/**
 * "Updated {age} ago", woken only when the text next reads differently: once a second for the first
 * minute, then once a minute, then once an hour. Give it the fetch time as its key, so a new fetch
 * starts it on the present time.
 *
 * The clock writes its one text node itself rather than rendering again: a second's tick is then one
 * small repaint, with no render pass to schedule and no effect to run again.
 */
export function ListingsAge({ lastFetch }: { lastFetch: string | null }) {
  const span = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = (now: number) => {
      const wait = msUntilAgeChanges(lastFetch, now);
      if (wait === null) return;
      timer = setTimeout(() => {
        const at = Date.now();
        const text = span.current?.firstChild;
        if (text) text.nodeValue = label(lastFetch, at);
        schedule(at);
      }, msToBeatAfter(wait));
    };
    schedule(Date.now());
    return () => clearTimeout(timer);
  }, [lastFetch]);
  return (
    <span ref={span} className="listings-age">
      {label(lastFetch, Date.now())}
    </span>
  );
}
