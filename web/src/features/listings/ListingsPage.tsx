import { PlaceholderPage } from '../../shared/ui/PlaceholderPage';

export default function ListingsPage() {
  return <PlaceholderPage title="Listings" testId="page-listings" />;
}
