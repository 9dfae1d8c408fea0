// The sections of the settings that concern the program on this machine: app (window, start at
// login, the mini window, updates), notifications, privacy and about.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { SettingsBlock, SettingsSwitch } from '../../components/settings/blocks';
import { UpdateStatusBlock } from '../periphery/UpdateContainers';
import { translate } from '../../i18n/translate';
import { closeToTrayHint } from '../../i18n/platform_texts';
import { currentPlatform } from '../../services/platform';
import { autostartEnabled, setAutostart } from '../../services/background';
import { openInBrowser } from '../../services/links';
import { appVersion, isRunningVersion, kReleaseNotesShown, noteIn, releaseNotes } from '../../services/release_notes';
import { publicBase } from '../../services/server_address';
import { inShell } from '../../shell/bridge';
import { useBackground } from '../../stores/background';
import { dateLocale, useLanguage } from '../../stores/language';
import { usePrefs, type PrefsState } from '../../stores/prefs';
import { useServersStore } from '../../stores/servers';
import { useSessionStore } from '../../stores/session';
import { selectedServerId, useNavigationStore } from '../../stores/navigation';
import '../../components/periphery/periphery.css';

type BoolPref = {
  [K in keyof PrefsState]: PrefsState[K] extends boolean ? K : never;
}[keyof PrefsState];

function PrefSwitch({ pref, label, hint }: { pref: BoolPref; label: string; hint?: string }) {
  const value = usePrefs((s) => s[pref]);
  return (
    <SettingsSwitch label={label} hint={hint} checked={value} onChange={(on) => usePrefs.setState({ [pref]: on })} />
  );
}

function Blocks({ children }: { children: ReactNode }) {
  return <div className="settings-blocks">{children}</div>;
}

/** The start-at-login switch: shows the system's answer unless the user pressed it first. */
function StartAtLogin({ onValue }: { onValue(on: boolean): void }) {
  const [on, setOn] = useState(false);
  const [failed, setFailed] = useState(false);
  const pressed = useRef(false);
  useEffect(() => {
    let live = true;
    autostartEnabled().then(
      (answer) => {
        if (live && !pressed.current) {
          setOn(answer);
          onValue(answer);
        }
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [onValue]);
  return (
    <>
      <SettingsSwitch
        label={translate("Bilgisayar açılınca Morvo'ı başlat")}
        hint={translate('Kapalı gelir; sen açmadan bilgisayarının açılışına bir şey eklenmez.')}
        checked={on}
        onChange={(next) => {
          pressed.current = true;
          const before = on;
          setOn(next);
          onValue(next);
          setFailed(false);
          setAutostart(next).catch(() => {
            setOn(before);
            onValue(before);
            setFailed(true);
          });
        }}
      />
      {failed && <p className="settings-error">{translate('Başlangıç ayarı değiştirilemedi.')}</p>}
    </>
  );
}

export function AppSettings() {
  const supported = useBackground((s) => s.supported);
  const [autostartOn, setAutostartOn] = useState(false);
  if (!inShell) return <p className="block-hint">{translate('Bu ayarlar masaüstü uygulamasında bulunur.')}</p>;
  return (
    <Blocks>
      {supported && (
        <SettingsBlock title={translate('Pencere')}>
          <PrefSwitch
            pref="closeToTray"
            label={translate('Kapatınca arka planda çalış')}
            hint={closeToTrayHint(currentPlatform())}
          />
        </SettingsBlock>
      )}
      <SettingsBlock title={translate('Başlangıç')}>
        <StartAtLogin onValue={setAutostartOn} />
        {supported && autostartOn && (
          <PrefSwitch
            pref="startHidden"
            label={translate('Gizli başlat')}
            hint={translate('Açılışta pencere göstermez. Hiçbir kanala kendiliğinden girmez.')}
          />
        )}
      </SettingsBlock>
      <SettingsBlock title={translate('Oyun sırasında')}>
        <PrefSwitch
          pref="miniWindow"
          label={translate('Kanala girince mini pencereyi aç')}
          hint={translate(
            'Oyunun üstünde duran, kimin konuştuğunu gösteren küçük pencere. İstediğin an kendi çarpısından ya da sol alttaki düğmeden kapatılır; açık olmadığı sürece hiçbir şey çalıştırmaz.',
          )}
        />
      </SettingsBlock>
      {supported && (
        <SettingsBlock title={translate('Güncelleme')}>
          <PrefSwitch
            pref="autoUpdate"
            label={translate('Kanalda değilken kendiliğinden güncelle')}
            hint={translate(
              'Morvo arka planda dururken yeni sürümü kurar ve yeniden açılır. Görüşme sırasında asla kurmaz.',
            )}
          />
        </SettingsBlock>
      )}
    </Blocks>
  );
}

export function NotificationSettings() {
  return (
    <Blocks>
      <SettingsBlock title={translate('Sesli bildirimler')}>
        <PrefSwitch
          pref="joinLeaveSounds"
          label={translate('Kanala giriş ve çıkış sesi')}
          hint={translate('Bulunduğun ses kanalına biri girdiğinde ya da çıktığında kısa bir ton çalar.')}
        />
        <PrefSwitch
          pref="messageSounds"
          label={translate('Mesaj sesi')}
          hint={translate('Açık olmayan bir kanala mesaj geldiğinde kısa bir ton çalar.')}
        />
        <PrefSwitch
          pref="muteSounds"
          label={translate('Susturma sesi')}
          hint={translate(
            'Mikrofonu ya da sesi açıp kapattığında kısa bir ton çalar. Uygulama ekranda değilken kısayolun çalıştığını buradan anlarsın.',
          )}
        />
      </SettingsBlock>
      {inShell && (
        <SettingsBlock
          title={translate('Masaüstü bildirimleri')}
          hint={translate('Yalnızca Morvo penceresi gizliyken ya da arkadayken gelir.')}
        >
          <PrefSwitch
            pref="desktopMessages"
            label={translate('Mesaj bildirimi')}
            hint={translate('Bir kanala ya da sana mesaj geldiğinde sistemin bildirimiyle haber verir.')}
          />
          <PrefSwitch
            pref="desktopJoins"
            label={translate('Kanala giren bildirimi')}
            hint={translate('Sen hiçbir ses kanalında değilken biri bir kanala girince haber verir.')}
          />
        </SettingsBlock>
      )}
    </Blocks>
  );
}

const kPrivacyStatements = [
  'Reklam ya da izleme yok.',
  'Konuşmalar kaydedilmez. Ses, cihazınla sunucu arasında şifreli taşınır; uçtan uca şifreleme henüz yok.',
  'Hesabın, mesajların ve yüklediğin sesler bağlı olduğun sunucunun veritabanında durur.',
  'Ses ayarların ve tema tercihin yalnızca bu cihazda saklanır.',
  'Mesajlara eklediğin görselleri yalnızca o sohbettekiler görebilir; profil resmini yalnızca giriş yapmış kişiler.',
  'Hesabını aşağıdan sildiğinde mesajların, görsellerin ve yüklediğin sesler de silinir. Geri alınamaz.',
  'Rahatsız eden bir mesajı üstündeki bayrakla sunucuyu işleten kişiye bildirebilirsin.',
];

/** `deleteAccount`: the account deletion form, placed last. */
export function PrivacySettings({ deleteAccount }: { deleteAccount: ReactNode }) {
  return (
    <Blocks>
      <SettingsBlock title={translate('Verilerin')}>
        <ul className="settings-list">
          {kPrivacyStatements.map((text) => (
            <li key={text}>{translate(text)}</li>
          ))}
        </ul>
        <button type="button" className="link-btn" onClick={() => openInBrowser(`${publicBase()}/gizlilik`)}>
          {translate('Gizlilik bildiriminin tamamı')}
        </button>
      </SettingsBlock>
      {inShell && (
        <SettingsBlock title={translate('Oyun')}>
          <PrefSwitch
            pref="shareGame"
            label={translate('Oynadığın oyunu göster')}
            hint={translate(
              'Ses kanalındayken adının altında hangi oyunu oynadığın görünür. Yalnızca tanınan oyunların adı gönderilir; açık olan başka hiçbir program gönderilmez.',
            )}
          />
        </SettingsBlock>
      )}
      <SettingsBlock title={translate('Arama kalitesi')}>
        <PrefSwitch
          pref="diagnostics"
          label={translate('Arama kalitesi sayılarını gönder')}
          hint={translate(
            'Ses kanalındayken kesinti sayısı, gecikme, kullanılan cihazın adı ve ses ayarların sunucuya gönderilir; takılmaların nedenini bulmak için. Ses ya da konuşulanlar gönderilmez.',
          )}
        />
      </SettingsBlock>
      {deleteAccount}
    </Blocks>
  );
}

function releaseDate(date: string): string {
  // Read at noon local time, so no time zone moves the day.
  const [y, m, d] = date.split('-').map(Number);
  return new Date(y ?? 1970, (m ?? 1) - 1, d ?? 1, 12).toLocaleDateString(dateLocale(), {
    day: 'numeric',
    month: 'long',
  });
}

export function ReleaseNotesPanel() {
  const language = useLanguage((s) => s.language);
  return (
    <SettingsBlock
      title={translate('Sürüm notları')}
      aside={
        <button type="button" className="link-btn" onClick={() => openInBrowser(`${publicBase()}/surumler`)}>
          {translate('Tümü web sitesinde')}
        </button>
      }
    >
      {releaseNotes.slice(0, kReleaseNotesShown).map((entry) => {
        const running = isRunningVersion(entry.version);
        return (
          <article key={entry.version} className={running ? 'release-card current' : 'release-card'}>
            <h4>{entry.version}</h4>
            <span className="date">
              {releaseDate(entry.date)}
              {running && ` · ${translate('kullandığın sürüm')}`}
            </span>
            {entry.new.length > 0 && (
              <>
                <h5 className="new">{translate('Yenilikler')}</h5>
                <ul>
                  {entry.new.map((item) => (
                    <li key={item.tr}>{noteIn(item, language)}</li>
                  ))}
                </ul>
              </>
            )}
            {entry.fixed.length > 0 && (
              <>
                <h5 className="fixed">{translate('Düzeltmeler')}</h5>
                <ul>
                  {entry.fixed.map((item) => (
                    <li key={item.tr}>{noteIn(item, language)}</li>
                  ))}
                </ul>
              </>
            )}
          </article>
        );
      })}
    </SettingsBlock>
  );
}

/**
 * `screenShareUsage`: the server's screen-share usage panel, shown to the owner of the current
 * server; the screen-sharing area fills it.
 */
export function AboutSettings({ screenShareUsage }: { screenShareUsage?: ReactNode }) {
  const serverUrl = useSessionStore((s) => s.serverUrl);
  const userId = useSessionStore((s) => s.user?.id ?? null);
  const serverId = useNavigationStore((s) => selectedServerId(s.route));
  const server = useServersStore((s) => s.servers.find((x) => x.id === serverId) ?? null);
  const owner = server !== null && userId !== null && server.owner_id === userId;
  return (
    <>
      <SettingsBlock title="Morvo">
        <dl className="rows">
          <div>
            <dt>{translate('Sürüm')}</dt>
            <dd className="selectable tabular">{appVersion}</dd>
          </div>
          <div>
            <dt>{translate('Sunucu')}</dt>
            <dd className="selectable address" title={serverUrl}>
              {serverUrl}
            </dd>
          </div>
        </dl>
      </SettingsBlock>
      {owner && (
        <SettingsBlock
          title={translate('Ekran paylaşımı: {server}, bu ay', { server: server.name })}
          hint={translate(
            'Her izleyici, izlediği her saniye için görüntünün en yüksek hızıyla sayılır; gerçek kullanım bundan az olur. Sınır dolunca ay başına kadar yayın açılamaz, sesli konuşma etkilenmez.',
          )}
        >
          {screenShareUsage}
        </SettingsBlock>
      )}
      <UpdateStatusBlock />
      <ReleaseNotesPanel />
    </>
  );
}
