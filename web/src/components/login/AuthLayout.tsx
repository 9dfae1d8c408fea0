import type { ReactNode } from 'react';
import { translate } from '../../i18n/translate';
import type { Language } from '../../stores/language';
import { Logo } from '../Logo';

export interface AuthLayoutProps {
  /** The sign-up steps carry their own headline. */
  signingUp: boolean;
  language: Language;
  languages: ReadonlyArray<{ id: Language; label: string }>;
  onLanguage(language: Language): void;
  children: ReactNode;
}

/** The signed-out screen: the product beside the current step's form. */
export function AuthLayout(props: AuthLayoutProps) {
  return (
    <div className="auth">
      <aside className="auth-side">
        <div className="auth-brand">
          <Logo size={40} />
          <span>Morvo</span>
        </div>
        <div className="auth-pitch">
          <h2>{props.signingUp ? translate('Ekibini topla.') : translate('Arkadaşlarınla sesli sohbet.')}</h2>
          <p>
            {props.signingUp
              ? translate('Hesabını aç, bir sunucu kur ya da davet koduyla arkadaşlarının sunucusuna katıl.')
              : translate('Hızlı, sade ve kendi sunucunda. Kanala gir, konuşmaya başla.')}
          </p>
        </div>
        <div className="auth-foot">
          <span>{translate('Açık kaynak')}</span>
          <div className="lang-switch" role="group">
            {props.languages.map((choice) => (
              // Each language is named in itself, so these labels are not translated.
              <button
                key={choice.id}
                type="button"
                lang={choice.id}
                aria-pressed={props.language === choice.id}
                onClick={() => props.onLanguage(choice.id)}
              >
                {choice.label}
              </button>
            ))}
          </div>
        </div>
      </aside>
      <main className="auth-main">{props.children}</main>
    </div>
  );
}
