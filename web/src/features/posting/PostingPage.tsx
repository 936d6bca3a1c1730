import { PlaceholderPage } from '../../shared/ui/PlaceholderPage';

export default function PostingPage() {
  return <PlaceholderPage title="Posting" testId="page-posting" />;
}
