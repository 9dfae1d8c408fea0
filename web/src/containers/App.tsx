// The main screen. Signed out it is the sign-in screen; signed in, the layout: the rail and a
// sidebar over the user dock on the left, the main area on the right, overlays above. It is
// rebuilt on every change of language, so what must live as long as the page starts through
// startPageServices, and what follows the session follows the stores' effects below.

import { useEffect } from 'react';
import { MainLayout } from '../components/layout/MainLayout';
import { MainView, Sidebar, UserDock } from '../components/layout/Regions';
import { translate } from '../i18n/translate';
import { api } from '../services/api';
import { loadChannels, loadFriends, loadServers, loadSounds } from '../services/loaders';
import { connectRealtime, disconnectRealtime } from '../services/realtime';
import { applyPublicUrl, followServerAddress } from '../services/server_address';
import { openTextChannelId, selectedServerId, useNavigationStore } from '../stores/navigation';
import { usePeopleStore } from '../stores/people';
import { useServersStore } from '../stores/servers';
import { useSessionStore } from '../stores/session';
import { useVoice } from '../stores/voice';
import { LoginScreen } from './login/LoginScreen';
import { PersonAvatar } from './PersonAvatar';
import { TextChannelView } from './messages/ConversationViews';
import { firstTextChannelToOpen, mainViewOf } from './main_view';
import { startPageServices } from './page_start';
import { directMessageView } from './people/direct_message_view';
import { FriendsPageContainer, HomeSidebarContainer } from './people/HomeContainers';
import { ProfileCardContainer } from './people/ProfileCardContainer';
import { ServerRailContainer } from './servers/ServerRailContainer';
import { ServerSidebarContainer } from './servers/ServerSidebarContainer';
import { SettingsContainer } from './settings/SettingsContainer';
import {
  DockNoticesContainer,
  DockSwitchesContainer,
  useDockStatus,
  useVoiceShortcuts,
  VoiceBarContainer,
  VoiceStageContainer,
} from './voice/VoiceContainers';
import '../voice/start';
import '../screen/start';
import { ScreenOverlaysContainer } from './voice/ScreenContainers';
import './settings/VoiceSettings';
import './settings/ScreenUsage';
import { CloseNoticeContainer } from './periphery/CloseNoticeContainer';
import { DockUpdateBanner } from './periphery/UpdateContainers';
import { DockMenuContainer } from './voice/DockMenuContainer';
import { playGreeting } from '../voice/greeting';
// Page-long services that register their start with startPageServices when loaded.
import '../services/updater';
import '../services/background';
import '../services/desktop_notifications';

function logFailure(tag: string): (error: unknown) => void {
  return (error) => console.warn(`${tag}: ${error instanceof Error ? error.message : String(error)}`);
}

export function App() {
  const token = useSessionStore((s) => s.token);
  const currentServerId = useNavigationStore((s) => selectedServerId(s.route));
  const membersVersion = useServersStore((s) => s.membersVersion);
  const channels = useServersStore((s) => s.channels);
  const activeTextChannelId = useNavigationStore((s) => openTextChannelId(s.route));
  const voiceStatus = useVoice((s) => s.status);
  const voiceError = useVoice((s) => s.error);

  useEffect(() => {
    startPageServices();
    void applyPublicUrl(api.authConfig);
    return followServerAddress(api.authConfig);
  }, []);

  useEffect(() => {
    if (!token) return undefined;
    connectRealtime();
    loadServers().catch(logFailure('loading servers'));
    loadFriends().catch(logFailure('loading friends'));
    void playGreeting();
    api
      .me()
      .then((me) => {
        if (useSessionStore.getState().token === token) useSessionStore.getState().setUser(me);
      })
      .catch(logFailure('loading account'));
    return () => disconnectRealtime();
  }, [token]);

  useEffect(() => {
    if (!token || !currentServerId) return;
    loadChannels().catch(logFailure('loading channels'));
    loadSounds().catch(logFailure('loading sounds'));
  }, [token, currentServerId]);

  useEffect(() => {
    if (!token || !currentServerId) return;
    api.listMembers(currentServerId).then(
      (members) => {
        const stillCurrent =
          useSessionStore.getState().token === token &&
          selectedServerId(useNavigationStore.getState().route) === currentServerId;
        if (!stillCurrent) return;
        usePeopleStore.getState().noteAvatars(members);
        useServersStore.getState().setRoles(members);
      },
      () => undefined,
    );
  }, [token, currentServerId, membersVersion]);

  useEffect(() => {
    const open = firstTextChannelToOpen(channels, activeTextChannelId, voiceStatus, voiceError);
    if (open !== null) useNavigationStore.getState().showTextChannel(open);
  }, [channels, activeTextChannelId, voiceStatus, voiceError]);

  if (!token) {
    // The close notice answers the window's close button on the sign-in screen too.
    return (
      <>
        <LoginScreen />
        <CloseNoticeContainer />
      </>
    );
  }
  return <SignedIn />;
}

function SignedIn() {
  const user = useSessionStore((s) => s.user);
  const route = useNavigationStore((s) => s.route);
  const servers = useServersStore((s) => s.servers);
  const friends = usePeopleStore((s) => s.relations.friends);
  const channels = useServersStore((s) => s.channels);
  const settingsSection = useNavigationStore((s) => s.settingsSection);
  const dockStatus = useDockStatus();
  useVoiceShortcuts();

  const currentServerId = selectedServerId(route);
  const server = servers.find((s) => s.id === currentServerId) ?? null;
  const sidebar =
    route.kind === 'home' ? (
      <HomeSidebarContainer />
    ) : server ? (
      <ServerSidebarContainer key={server.id} server={server} />
    ) : (
      <Sidebar title="Morvo" hint={translate('+ düğmesiyle bir sunucu kur ya da davet koduyla birine katıl.')} />
    );

  const view = mainViewOf(route, friends, channels);
  let main;
  switch (view.kind) {
    case 'dm': {
      const DirectMessageView = directMessageView();
      main = DirectMessageView ? <DirectMessageView peer={view.peer} /> : <MainView title={view.peer.display_name} />;
      break;
    }
    case 'friends':
      main = <FriendsPageContainer />;
      break;
    case 'text':
      main = <TextChannelView channel={view.channel} />;
      break;
    case 'stage':
      main = <VoiceStageContainer />;
      break;
    default: {
      const never: never = view;
      throw new Error(`unknown main view ${String(never)}`);
    }
  }

  return (
    <MainLayout
      rail={<ServerRailContainer />}
      sidebar={sidebar}
      dock={
        <UserDock
          displayName={user?.display_name ?? ''}
          avatar={user ? <PersonAvatar userId={user.id} name={user.display_name} /> : null}
          status={dockStatus.text}
          statusDanger={dockStatus.danger}
          controls={<DockSwitchesContainer />}
          above={
            <>
              <DockNoticesContainer />
              <DockUpdateBanner />
            </>
          }
          inCard={
            <>
              <DockMenuContainer />
              <VoiceBarContainer />
            </>
          }
          onSettings={() => useNavigationStore.getState().showSettings('account')}
        />
      }
      main={main}
      overlays={
        <>
          <ProfileCardContainer />
          <ScreenOverlaysContainer />
          {settingsSection !== null && <SettingsContainer section={settingsSection} />}
          <CloseNoticeContainer />
        </>
      }
    />
  );
}
