import { useEffect, useRef, useState } from 'react';

import { HouseGlyph } from './HouseGlyph';
import {
  calendarDay,
  dayLabel,
  dollars,
  messageTime,
  toMillis,
  type ListingMatch,
  type ThreadMessage,
} from './model';

const GAP_FOR_TIME_MS = 300_000;

function MatchHeader({ match }: { match: ListingMatch }) {
  const [broken, setBroken] = useState(false);
  return (
    <div className="thread-match" data-testid="thread-match">
      {match.photoUrl && !broken ? (
        <img src={match.photoUrl} alt="" width={48} height={48} onError={() => setBroken(true)} />
      ) : match.photoUrl ? null : (
        <HouseGlyph />
      )}
      <div>
        <strong>{match.address}</strong>
        <div>
          {dollars(match.price)} {match.mlsId && <span className="muted">Listing# {match.mlsId}</span>}
        </div>
      </div>
    </div>
  );
}

export function ThreadView({
  messages,
  loading,
  match,
}: {
  messages: readonly ThreadMessage[];
  loading: boolean;
  match?: ListingMatch;
}) {
  const bottom = useRef<HTMLDivElement>(null);
  useEffect(() => {
    bottom.current?.scrollIntoView?.({ block: 'end' });
  }, [messages]);

  return (
    <div className="thread">
      {match && <MatchHeader match={match} />}
      <div className="thread-messages">
        {loading ? (
          Array.from({ length: 5 }, (_, i) => (
            <div key={i} className={i % 2 ? 'bubble placeholder agent' : 'bubble placeholder'} />
          ))
        ) : messages.length === 0 ? (
          <p className="muted thread-empty">No messages in this conversation</p>
        ) : (
          messages.map((m, i) => {
            const previous = messages[i - 1];
            const next = messages[i + 1];
            const separator = !previous || calendarDay(previous.timestamp) !== calendarDay(m.timestamp);
            const agent = m.sender === 'agent';
            const sameAsPrevious = !!previous && !separator && (previous.sender === 'agent') === agent;
            const nextGap = next ? toMillis(next.timestamp) - toMillis(m.timestamp) : 0;
            const showTime =
              !next ||
              (next.sender === 'agent') !== agent ||
              (Number.isFinite(nextGap) && nextGap > GAP_FOR_TIME_MS);
            return (
              <div key={m.id ?? i}>
                {separator && <div className="thread-day">{dayLabel(m.timestamp)}</div>}
                <div
                  className={agent ? 'bubble-row agent' : 'bubble-row'}
                  style={{ marginTop: sameAsPrevious ? 2 : 8 }}
                >
                  <div className={agent ? 'bubble agent' : 'bubble'}>{m.text}</div>
                  {showTime && <div className="bubble-time">{messageTime(m.timestamp)}</div>}
                </div>
              </div>
            );
          })
        )}
        <div ref={bottom} />
      </div>
    </div>
  );
}
