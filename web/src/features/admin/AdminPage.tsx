import { PlaceholderPage } from '../../shared/ui/PlaceholderPage';

export default function AdminPage() {
  return <PlaceholderPage title="Control Center" testId="page-admin" />;
}
