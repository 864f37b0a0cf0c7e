// The window's popup `signIn`: the account form in a dialog of its own, so that its submit is
// not swallowed by another dialog's form. Signing in again reopens an expired replica.

import { SignInForm, type SignInFormProps } from '../../cloud/account/SignInForm';
import { useAccountTexts } from '../../cloud/account/texts';
import { Dialog } from '../../shell/ui/dialog';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';

export function SignInPopup({ close }: PopupProps<'signIn'>) {
  const c = useRoom();
  const x = useAccountTexts();
  return (
    <Dialog title={x('signIn')} hiddenHeading onClose={close}>
      <SignInForm session={c.s as unknown as SignInFormProps['session']} onFinish={close} onCancel={close} />
    </Dialog>
  );
}
