import { PlaceholderPage } from '../../shared/ui/PlaceholderPage';

export default function ActivityPage() {
  return <PlaceholderPage title="Activity" testId="page-activity" />;
}
