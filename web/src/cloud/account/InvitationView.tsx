// "You've been invited": the signed-in address and the button that accepts the invitation;
// the session then opens the granted project.
import { useAction } from '../../shell/ui/action';
import { Button, ErrorLine } from '../../shell/ui/controls';
import type { AccountSession } from './calls';
import { useAccountTexts } from './texts';

export function InvitationView({ session }: { session: AccountSession }) {
  const x = useAccountTexts();
  const action = useAction();
  return (
    <section className="invitation stack" aria-label={x('invited')}>
      <h2>{x('invited')}</h2>
      <p className="invitation-account">{session.user?.email ?? session.user?.username}</p>
      <ErrorLine error={action.error} />
      <Button tone="primary" busy={action.busy} onClick={() => void action.run(() => session.accept())}>
        {x('acceptInvitation')}
      </Button>
    </section>
  );
}
