import type { ReactNode } from 'react';
import { Navigate } from 'react-router-dom';

import { useAuth } from '../shared/auth/AuthProvider';
import { Spinner } from '../shared/ui/PageSkeleton';

export function RequireAuth({ children }: { children: ReactNode }) {
  const { user, isLoading } = useAuth();
  if (isLoading) return <Spinner />;
  if (!user) return <Navigate to="/login" replace />;
  return <>{children}</>;
}
