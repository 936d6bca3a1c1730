import { lazy } from 'react';

// The signed-in frame: the sign-in screen paints without it.
export const loadSignedInShell = () => import('./SignedInShell');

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

export const SignedInShell = lazy(loadSignedInShell);
export const StyleLabPage = lazy(loadStyleLab);
export const CampaignsPage = lazy(loadCampaigns);
export const ActivityPage = lazy(loadActivity);
export const AdminPage = lazy(loadAdmin);
export const LeadsPage = lazy(loadLeads);
export const ConversationsPage = lazy(loadConversations);
export const OpenHousePage = lazy(loadOpenHouses);
