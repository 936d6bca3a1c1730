import { Suspense } from 'react';
import { Navigate, Route, Routes } from 'react-router-dom';

import { ForgotPasswordPage } from '../features/auth/ForgotPasswordPage';
import { LoginPage } from '../features/auth/LoginPage';
import { ResetPasswordPage } from '../features/auth/ResetPasswordPage';
import { SignupPage } from '../features/auth/SignupPage';
import { useAuth } from '../shared/auth/AuthProvider';
import { Spinner } from '../shared/ui/PageSkeleton';
import { SessionServices, SignedInShell } from './lazyPages';
import { RequireAuth } from './RequireAuth';

function SignedOutOnly({ children }: { children: React.ReactNode }) {
  const { user } = useAuth();
  return user ? <Navigate to="/" replace /> : <>{children}</>;
}

export function AppRoutes() {
  return (
    <>
      <Routes>
        <Route
          path="/login"
          element={
            <SignedOutOnly>
              <LoginPage />
            </SignedOutOnly>
          }
        />
        <Route
          path="/signup"
          element={
            <SignedOutOnly>
              <SignupPage />
            </SignedOutOnly>
          }
        />
        <Route
          path="/forgot-password"
          element={
            <SignedOutOnly>
              <ForgotPasswordPage />
            </SignedOutOnly>
          }
        />
        <Route
          path="/reset-password"
          element={
            <SignedOutOnly>
              <ResetPasswordPage />
            </SignedOutOnly>
          }
        />
        <Route
          path="/*"
          element={
            <RequireAuth>
              <Suspense fallback={<Spinner />}>
                <SignedInShell />
              </Suspense>
            </RequireAuth>
          }
        />
      </Routes>
      {/* The page's background work (session wiring, scheduled posts, auto-renew, campaigns, open-house
          posts, the permissions-file and listings synchronisations) acts only while signed in. Its chunk
          loads beside the first screen; after the routes, so that its effects run after theirs. */}
      <Suspense fallback={null}>
        <SessionServices />
      </Suspense>
    </>
  );
}
