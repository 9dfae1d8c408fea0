// Wires the sign-in form to the REST client and the app store.

import { useState } from 'react';
import { SignInForm } from '../components/SignInForm';
import { translate } from '../i18n/translate';
import { api } from '../services/api';
import { useAppStore } from '../stores/app';

export function SignInContainer() {
  const serverUrl = useAppStore((s) => s.serverUrl);
  const [identifier, setIdentifier] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async () => {
    setBusy(true);
    setError(null);
    try {
      const answer = await api.login(identifier.trim(), password);
      if ('token' in answer) useAppStore.getState().setSession(answer.token, answer.user);
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : translate('Bir şeyler ters gitti'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <SignInForm
      serverUrl={serverUrl}
      identifier={identifier}
      password={password}
      busy={busy}
      error={error}
      onServerUrl={(value) => useAppStore.getState().setServerUrl(value.trim())}
      onIdentifier={setIdentifier}
      onPassword={setPassword}
      onSubmit={() => void submit()}
    />
  );
}
