import type { CSSProperties } from 'react';

export type SkeletonVariant = 'list' | 'board' | 'messages' | 'detail';

function Block({ w, h, i, style }: { w: number | string; h: number; i: number; style?: CSSProperties }) {
  return (
    <div
      className="skeleton-block"
      style={{ width: w, height: h, animationDelay: `${i * 40}ms`, ...style }}
    />
  );
}

/** Grey placeholder blocks while a page's chunk loads. */
export function PageSkeleton({ variant = 'list' }: { variant?: SkeletonVariant }) {
  let i = 0;
  const next = () => i++;
  if (variant === 'board') {
    return (
      <div aria-busy="true" data-skeleton="board">
        <div style={{ display: 'flex', justifyContent: 'space-between', marginBottom: 20 }}>
          <Block w={220} h={28} i={next()} />
          <Block w={120} h={36} i={next()} />
        </div>
        <div style={{ display: 'flex', gap: 12, overflow: 'hidden' }}>
          {Array.from({ length: 6 }, (_, c) => (
            <div
              key={c}
              style={{ width: 220, flex: 'none', display: 'flex', flexDirection: 'column', gap: 10 }}
            >
              {Array.from({ length: 3 }, (_, r) => (
                <Block key={r} w="100%" h={90} i={next()} />
              ))}
            </div>
          ))}
        </div>
      </div>
    );
  }
  if (variant === 'messages') {
    return (
      <div aria-busy="true" data-skeleton="messages" style={{ display: 'flex', gap: 16, height: '100%' }}>
        <div style={{ width: 340, flex: 'none', display: 'flex', flexDirection: 'column', gap: 12 }}>
          <Block w="100%" h={36} i={next()} />
          {Array.from({ length: 8 }, (_, r) => (
            <div key={r} style={{ display: 'flex', gap: 10, alignItems: 'center' }}>
              <Block w={40} h={40} i={next()} style={{ borderRadius: '50%' }} />
              <div style={{ flex: 1, display: 'flex', flexDirection: 'column', gap: 6 }}>
                <Block w="70%" h={12} i={next()} />
                <Block w="90%" h={10} i={next()} />
              </div>
            </div>
          ))}
        </div>
        <div className="skeleton-block" style={{ flex: 1, opacity: 0.4 }} />
      </div>
    );
  }
  if (variant === 'detail') {
    return (
      <div
        aria-busy="true"
        data-skeleton="detail"
        style={{ display: 'flex', flexDirection: 'column', gap: 16 }}
      >
        <Block w={260} h={28} i={next()} />
        <div style={{ display: 'flex', gap: 12 }}>
          {Array.from({ length: 4 }, (_, t) => (
            <Block key={t} w="25%" h={80} i={next()} />
          ))}
        </div>
        <div className="card" style={{ padding: 16, display: 'flex', flexDirection: 'column', gap: 10 }}>
          {Array.from({ length: 6 }, (_, l) => (
            <Block key={l} w={`${90 - l * 8}%`} h={12} i={next()} />
          ))}
        </div>
      </div>
    );
  }
  return (
    <div aria-busy="true" data-skeleton="list" style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
      <div style={{ display: 'flex', justifyContent: 'space-between', alignItems: 'flex-end' }}>
        <div style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
          <Block w={240} h={26} i={next()} />
          <Block w={320} h={14} i={next()} />
        </div>
        <Block w={140} h={36} i={next()} />
      </div>
      {Array.from({ length: 6 }, (_, c) => (
        <div
          key={c}
          className="card"
          style={{ padding: 16, display: 'flex', flexDirection: 'column', gap: 8 }}
        >
          <Block w="40%" h={14} i={next()} />
          <Block w="80%" h={12} i={next()} />
          <Block w="60%" h={12} i={next()} />
        </div>
      ))}
    </div>
  );
}

export function Spinner() {
  return (
    <div className="center-fill" role="status" aria-label="Loading">
      <div className="spinner" />
    </div>
  );
}
