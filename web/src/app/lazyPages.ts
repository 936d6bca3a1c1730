import { lazy } from 'react';

import { laterStartDone } from './laterStart';

// The page's background work: it loads once the later start-up work has run.
export const loadSessionServices = () => laterStartDone().then(() => import('./SessionServices'));

// The signed-in frame: the sign-in screen paints without it, and it mounts after the background work.
export const loadSignedInShell = () =>
  Promise.all([loadSessionServices(), import('./SignedInShell')]).then(([, m]) => m);

// Pages that live in chunks of their own, in prefetch order.
export const loadStyleLab = () => import('../features/style-lab/StyleLabPage');
export const loadCampaigns = () => import('../features/campaigns/CampaignsPage');
export const loadActivity = () => import('../features/activity/ActivityPage');
export const loadAdmin = () => import('../features/admin/AdminPage');
export const loadLeads = () => import('../features/leads/LeadsPage');
export const loadConversations = () => import('../features/conversations/ConversationsPage');
export const loadOpenHouses = () => import('../features/open-houses/OpenHousePage');

export const PREFETCH_LOADERS: readonly (() => Promise<unknown>)[] = [
  loadStyleLab,
  loadCampaigns,
  loadActivity,
  loadAdmin,
  loadLeads,
  loadConversations,
  loadOpenHouses,
];

export const SessionServices = lazy(loadSessionServices);
export const SignedInShell = lazy(loadSignedInShell);
export const StyleLabPage = lazy(loadStyleLab);
export const CampaignsPage = lazy(loadCampaigns);
export const ActivityPage = lazy(loadActivity);
export const AdminPage = lazy(loadAdmin);
export const LeadsPage = lazy(loadLeads);
export const ConversationsPage = lazy(loadConversations);
export const OpenHousePage = lazy(loadOpenHouses);
