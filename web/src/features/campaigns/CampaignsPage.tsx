import { PlaceholderPage } from '../../shared/ui/PlaceholderPage';

export default function CampaignsPage() {
  return <PlaceholderPage title="Campaigns" testId="page-campaigns" />;
}
