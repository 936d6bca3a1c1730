import { Suspense, type ComponentType, type LazyExoticComponent } from 'react';
import { Navigate, Route, Routes, useLocation } from 'react-router-dom';

import ListingsPage from '../features/listings/ListingsPage';
import MapPage from '../features/map/MapPage';
import PostingPage from '../features/posting/PostingPage';
import SchedulePage from '../features/schedule/SchedulePage';
import { ErrorBoundary } from '../shared/ui/ErrorBoundary';
import { PageSkeleton, type SkeletonVariant } from '../shared/ui/PageSkeleton';
import {
  ActivityPage,
  AdminPage,
  CampaignsPage,
  ConversationsPage,
  LeadsPage,
  OpenHousePage,
  StyleLabPage,
} from './lazyPages';

interface MainPage {
  path: string;
  name: string;
  Page: ComponentType | LazyExoticComponent<ComponentType>;
  skeleton?: SkeletonVariant;
}

// These stay mounted on every path so that switching tabs keeps their state and effects.
const MAIN_PAGES: readonly MainPage[] = [
  { path: '/', name: 'Map', Page: MapPage },
  { path: '/listings', name: 'Listings', Page: ListingsPage },
  { path: '/conversations', name: 'Conversations', Page: ConversationsPage, skeleton: 'messages' },
  { path: '/leads', name: 'Pipeline', Page: LeadsPage, skeleton: 'board' },
  { path: '/open-houses', name: 'Open Houses', Page: OpenHousePage, skeleton: 'list' },
  { path: '/campaigns', name: 'Campaigns', Page: CampaignsPage, skeleton: 'list' },
  { path: '/activity', name: 'Activity', Page: ActivityPage, skeleton: 'list' },
  { path: '/style-lab', name: 'Style Lab', Page: StyleLabPage, skeleton: 'detail' },
];

export const mainPagePaths: readonly string[] = MAIN_PAGES.map((p) => p.path);
const REDIRECTED_MAIN_PATHS = new Set(['/open-houses', '/campaigns']);

export function PageHost() {
  const { pathname } = useLocation();
  const isMainPath = mainPagePaths.includes(pathname);
  return (
    <>
      {REDIRECTED_MAIN_PATHS.has(pathname) ? <Navigate to="/" replace /> : null}
      {MAIN_PAGES.map(({ path, name, Page, skeleton }) => (
        <div key={path} hidden={pathname !== path} data-page-path={path}>
          <ErrorBoundary compact pageName={name}>
            {skeleton ? (
              <Suspense fallback={<PageSkeleton variant={skeleton} />}>
                <Page />
              </Suspense>
            ) : (
              <Page />
            )}
          </ErrorBoundary>
        </div>
      ))}
      {isMainPath ? null : (
        <Routes>
          <Route
            path="posting"
            element={
              <ErrorBoundary compact pageName="Posting">
                <PostingPage />
              </ErrorBoundary>
            }
          />
          <Route
            path="schedule"
            element={
              <ErrorBoundary compact pageName="Schedule">
                <SchedulePage />
              </ErrorBoundary>
            }
          />
          <Route path="request-permission" element={<Navigate to="/" replace />} />
          <Route
            path="admin"
            element={
              <ErrorBoundary compact pageName="Admin">
                <Suspense fallback={<PageSkeleton variant="detail" />}>
                  <AdminPage />
                </Suspense>
              </ErrorBoundary>
            }
          />
          <Route path="*" element={null} />
        </Routes>
      )}
    </>
  );
}
