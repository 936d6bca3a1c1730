import { useEffect, useState } from 'react';

import { msToBeatAfter } from '../../app/boot';
import { ageText, msUntilAgeChanges } from './filters';

/**
 * "Updated {age} ago", woken only when the text next reads differently: once a second for the first
 * minute, then once a minute, then once an hour. Give it the fetch time as its key, so a new fetch
 * starts it on the present time.
 */
export function ListingsAge({ lastFetch }: { lastFetch: string | null }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const wait = msUntilAgeChanges(lastFetch, now);
    if (wait === null) return;
    const timer = setTimeout(() => setNow(Date.now()), msToBeatAfter(wait));
    return () => clearTimeout(timer);
  }, [lastFetch, now]);
  return <span className="listings-age">Updated {ageText(lastFetch, now)} ago</span>;
}
