import { CloseNotice } from '../../components/periphery/CloseNotice';
import { currentPlatform } from '../../services/platform';
import { acceptBackground, quitApp } from '../../services/background';
import { useBackground } from '../../stores/background';
import { useVoice } from '../../stores/voice';

export function CloseNoticeContainer() {
  const open = useBackground((s) => s.noticeOpen);
  const inCall = useVoice((s) => s.status !== 'idle');
  if (!open) return null;
  return (
    <CloseNotice
      inCall={inCall}
      platform={currentPlatform()}
      onAccept={acceptBackground}
      onQuit={quitApp}
      onDismiss={() => useBackground.setState({ noticeOpen: false })}
    />
  );
}
