import { PlaceholderPage } from '../../shared/ui/PlaceholderPage';

export default function OpenHousePage() {
  return <PlaceholderPage title="Open Houses" testId="page-open-houses" />;
}
