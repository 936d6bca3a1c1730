import { useEffect, useRef, useState } from 'react';

import { dispatchSignal, DOM_SIGNALS } from '../../shared/stores/storedKeys';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import { useTryItDemoStore } from './tryItDemoStore';

export type DemoStage = 'intro' | 'fixture' | 'typing' | 'dm' | 'cta';

export const DEMO_LISTING = {
  address: '4127 E Ironwood Ct, Gilbert, AZ 85296',
  price: '$465,000',
  beds: 4,
  baths: 2,
  sqft: '2,150',
  year: 2018,
  features: ['Heated pool', '3-car garage', 'RV gate', 'Solar leased', 'Updated kitchen'],
};

export const DEMO_POST =
  'Gilbert gem with a HEATED pool you can actually use all winter. 🏊 4 bd / 2 ba, 2,150 sqft, built in ' +
  '2018 and still feels brand new. The 3-car garage and RV gate mean the boat, the trailer and the toys ' +
  'all have a home. Solar is leased, so summer power bills stay tame. Updated kitchen, open layout, quiet ' +
  'cul-de-sac close to parks and shopping. Priced to move at $465K. Homes like this go fast around here. ' +
  'Reply "tour" and I will set up a private showing this week.';

const BUYER = {
  name: 'Marisol T.',
  initials: 'MT',
  time: '11:42 AM',
  message:
    "Hi! We're pre-approved with 20% down and this one checks every box. Could we see it Saturday afternoon?",
};

const FIXTURE_MS = 1_400;
const TYPE_STEP_MS = 25;
const TYPE_CHARS = 3;
const AFTER_TYPING_MS = 1_200;
const DM_MS = 3_200;

export function TryItDemo() {
  const [stage, setStage] = useState<DemoStage>('intro');
  const [typed, setTyped] = useState(0);
  const stageRef = useRef(stage);
  stageRef.current = stage;
  const dismiss = useTryItDemoStore((s) => s.setDismissed);

  useEffect(() => {
    useTryItDemoStore.getState().incrementRenderCount();
    eventLogger.log('try_it_demo.rendered', 'try_it_demo', null, { stage: stageRef.current });
  }, []);

  useEffect(() => {
    if (stage === 'fixture') {
      const t = setTimeout(() => setStage('typing'), FIXTURE_MS);
      return () => clearTimeout(t);
    }
    if (stage === 'typing') {
      if (typed >= DEMO_POST.length) {
        const t = setTimeout(() => setStage('dm'), AFTER_TYPING_MS);
        return () => clearTimeout(t);
      }
      const t = setTimeout(() => setTyped((n) => Math.min(DEMO_POST.length, n + TYPE_CHARS)), TYPE_STEP_MS);
      return () => clearTimeout(t);
    }
    if (stage === 'dm') {
      const t = setTimeout(() => setStage('cta'), DM_MS);
      return () => clearTimeout(t);
    }
    return undefined;
  }, [stage, typed]);

  const start = () => {
    eventLogger.log('try_it_demo.started', 'try_it_demo', null, {});
    setTyped(0);
    setStage('fixture');
  };

  return (
    <div className="card map-demo" data-testid="try-it-demo" data-stage={stage}>
      <button
        type="button"
        className="map-demo-close"
        aria-label="Dismiss demo"
        onClick={() => {
          eventLogger.log('try_it_demo.dismissed', 'try_it_demo', null, { from_stage: stage });
          dismiss();
        }}
      >
        ×
      </button>
      {stage === 'intro' ? (
        <>
          <span className="map-demo-badge">60-second demo</span>
          <p className="map-demo-kicker">No install. No connect. Just see what it does.</p>
          <h2>Watch the AI write a real Arizona listing live.</h2>
          <p>
            We&apos;ll show you the raw listing data, the polished post the AI creates, and what a buyer reply
            looks like in your inbox.
          </p>
          <button type="button" className="btn-primary" onClick={start}>
            Show me →
          </button>
        </>
      ) : null}
      {stage === 'fixture' ? (
        <>
          <p className="map-demo-step">Step 1 of 3 · Raw listing data</p>
          <pre className="map-demo-fixture">
            {[
              DEMO_LISTING.address,
              `${DEMO_LISTING.price} · ${DEMO_LISTING.beds} bd / ${DEMO_LISTING.baths} ba · ${DEMO_LISTING.sqft} sqft`,
              `Built ${DEMO_LISTING.year}`,
              `Features: ${DEMO_LISTING.features.join(', ')}`,
            ].join('\n')}
          </pre>
        </>
      ) : null}
      {stage === 'typing' ? (
        <>
          <p className="map-demo-step">Step 2 of 3 · The AI writes your post</p>
          <p className="map-demo-post">
            {DEMO_POST.slice(0, typed)}
            <span className="map-demo-caret" aria-hidden="true" />
          </p>
        </>
      ) : null}
      {stage === 'dm' ? (
        <>
          <p className="map-demo-step">Step 3 of 3 · Buyer DM lands in your inbox</p>
          <div className="map-demo-dm">
            <span className="map-demo-avatar">{BUYER.initials}</span>
            <div>
              <div>
                <strong>{BUYER.name}</strong> <span className="map-demo-real">REAL BUYER</span>{' '}
                <span className="map-demo-time">{BUYER.time}</span>
              </div>
              <p>{BUYER.message}</p>
            </div>
          </div>
        </>
      ) : null}
      {stage === 'cta' ? (
        <>
          <h2>That&apos;s the loop. Pick a listing. AI posts it. Buyers DM you.</h2>
          <p>
            Now do it with your actual listings. Sync your Facebook Marketplace account and the app pulls in
            everything you&apos;ve already posted, plus any new ones you create.
          </p>
          <button
            type="button"
            className="btn-primary"
            onClick={() => {
              eventLogger.log('try_it_demo.cta_clicked', 'try_it_demo', null, { from_stage: stage });
              dispatchSignal(DOM_SIGNALS.openSyncModal);
            }}
          >
            Connect Facebook →
          </button>
          <button type="button" className="btn-secondary" onClick={() => setStage('intro')}>
            Replay demo
          </button>
        </>
      ) : null}
    </div>
  );
}
