import { PlaceholderPage } from '../../shared/ui/PlaceholderPage';

export default function StyleLabPage() {
  return <PlaceholderPage title="Style Lab" testId="page-style-lab" />;
}
