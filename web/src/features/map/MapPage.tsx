import { PlaceholderPage } from '../../shared/ui/PlaceholderPage';

export default function MapPage() {
  return <PlaceholderPage title="Map" testId="page-map" />;
}
