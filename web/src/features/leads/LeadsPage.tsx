import { PlaceholderPage } from '../../shared/ui/PlaceholderPage';

export default function LeadsPage() {
  return <PlaceholderPage title="Pipeline" testId="page-leads" />;
}
