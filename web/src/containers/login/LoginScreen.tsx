// The signed-out screen: six steps between having no token and a session. A step change
// replaces the form, so its fields and errors go with it. Every successful path ends in
// setSession, after which the main view takes over.

import { useState } from 'react';
import { AuthLayout } from '../../components/login/AuthLayout';
import { ServerAddress } from '../../components/login/ServerAddress';
import { ForgotPasswordForm, LoginForm, ResetPasswordForm, TwoFactorForm } from '../../components/login/SignInForms';
import { SignupForm, VerifyEmailForm } from '../../components/login/SignupForms';
import { translate } from '../../i18n/translate';
import { api } from '../../services/api';
import type { SessionAnswer } from '../../services/records';
import { useSessionStore } from '../../stores/session';
import { languageChoices, setLanguage, useLanguage } from '../../stores/language';
import { useAuthConfig, useInviteServer, useServerReachability } from './hooks';

export type LoginStep =
  | { name: 'login' }
  | { name: 'signup' }
  | { name: 'verifyEmail'; challenge: string; email: string }
  | { name: 'twoFactor'; challenge: string }
  | { name: 'forgot' }
  | { name: 'reset'; challenge: string; email: string };

function startSession(answer: SessionAnswer): void {
  useSessionStore.getState().setSession(answer.token, answer.user);
}

export function LoginScreen() {
  const serverUrl = useSessionStore((s) => s.serverUrl);
  const language = useLanguage((s) => s.language);
  const [step, setStep] = useState<LoginStep>({ name: 'login' });
  const [notice, setNotice] = useState<string | null>(null);
  const [accessCode, setAccessCode] = useState('');
  const reachability = useServerReachability(serverUrl);
  const config = useAuthConfig(serverUrl);
  const inviteServer = useInviteServer(step.name === 'signup' ? accessCode : '', serverUrl);

  const go = (next: LoginStep, keepNotice = false) => {
    if (!keepNotice) setNotice(null);
    if (next.name === 'signup') setAccessCode('');
    setStep(next);
  };
  const address = (
    <ServerAddress
      serverUrl={serverUrl}
      reachability={reachability}
      onServerUrl={(value) => useSessionStore.getState().setServerUrl(value.trim())}
    />
  );

  let form;
  switch (step.name) {
    case 'login':
      form = (
        <LoginForm
          passwordReset={config?.passwordReset === true}
          notice={notice}
          footer={address}
          onForgot={() => go({ name: 'forgot' })}
          onSignup={() => go({ name: 'signup' })}
          onLogin={async (identifier, password) => {
            const answer = await api.login(identifier, password);
            if ('twoFactorRequired' in answer && answer.twoFactorRequired) {
              go({ name: 'twoFactor', challenge: answer.challenge });
            } else if ('token' in answer) {
              startSession(answer);
            }
          }}
        />
      );
      break;
    case 'signup':
      form = (
        <SignupForm
          accessCodeRequired={config?.accessCodeRequired === true}
          accessCode={accessCode}
          onAccessCode={setAccessCode}
          inviteServer={inviteServer}
          footer={address}
          onLogin={() => go({ name: 'login' }, true)}
          onSignup={async (fields) => {
            const answer = await api.signup(
              fields.email,
              fields.username,
              fields.password,
              fields.accessCode || undefined,
            );
            if ('verificationRequired' in answer && answer.verificationRequired) {
              go({ name: 'verifyEmail', challenge: answer.challenge, email: answer.email });
            } else if ('token' in answer) {
              startSession(answer);
            }
          }}
        />
      );
      break;
    case 'verifyEmail':
      form = (
        <VerifyEmailForm
          email={step.email}
          onVerify={async (code) => startSession(await api.verifySignup(step.challenge, code))}
          onResend={() => api.resendSignupCode(step.challenge)}
          onBack={() => go({ name: 'signup' })}
        />
      );
      break;
    case 'twoFactor':
      form = (
        <TwoFactorForm
          onComplete={async (proof) => startSession(await api.completeTwoFactor(step.challenge, proof))}
          onBack={() => go({ name: 'login' })}
        />
      );
      break;
    case 'forgot':
      form = (
        <ForgotPasswordForm
          onBack={() => go({ name: 'login' })}
          onSend={async (email) => {
            const answer = await api.forgotPassword(email);
            go({ name: 'reset', challenge: answer.challenge, email: answer.email });
          }}
        />
      );
      break;
    case 'reset':
      form = (
        <ResetPasswordForm
          email={step.email}
          onNewCode={() => go({ name: 'forgot' })}
          onReset={async (code, password) => {
            await api.resetPassword(step.challenge, code, password);
            setStep({ name: 'login' });
            setNotice(translate('Şifren değişti. Yeni şifrenle giriş yap.'));
          }}
        />
      );
      break;
    default: {
      const never: never = step;
      throw new Error(`unknown sign-in step ${String(never)}`);
    }
  }

  return (
    <AuthLayout
      signingUp={step.name === 'signup' || step.name === 'verifyEmail'}
      language={language}
      languages={languageChoices}
      onLanguage={setLanguage}
    >
      <div key={step.name} style={{ display: 'contents' }}>
        {form}
      </div>
    </AuthLayout>
  );
}
