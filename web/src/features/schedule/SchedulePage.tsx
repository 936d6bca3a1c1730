import { PlaceholderPage } from '../../shared/ui/PlaceholderPage';

export default function SchedulePage() {
  return <PlaceholderPage title="Schedule" testId="page-schedule" />;
}
