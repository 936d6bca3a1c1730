import { PlaceholderPage } from '../../shared/ui/PlaceholderPage';

export default function ConversationsPage() {
  return <PlaceholderPage title="Conversations" testId="page-conversations" />;
}
