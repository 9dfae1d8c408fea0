// The month's screen-share usage of the current server, for its owner in the about section:
// the volume used against the budget, the watching time left, who shared, when it resets.

import { useEffect } from 'react';
import { ScreenUsageView } from '../../components/voice/ScreenViews';
import { api } from '../../services/api';
import { useScreenShare } from '../../screen/share';
import { selectedServerId, useNavigationStore } from '../../stores/navigation';
import { dateLocale } from '../../stores/language';
import { fillSettingsSlot } from './section_slots';

function ScreenUsage() {
  const serverId = useNavigationStore((s) => selectedServerId(s.route));
  const quota = useScreenShare((s) => s.quota);
  useEffect(() => {
    if (serverId === null) return;
    api.screenQuota(serverId).then(
      (loaded) => useScreenShare.setState({ quota: loaded }),
      (error: unknown) =>
        console.warn(`loading the share usage: ${error instanceof Error ? error.message : String(error)}`),
    );
  }, [serverId]);
  if (quota === null) return null;
  return <ScreenUsageView quota={quota} dateLocale={dateLocale()} />;
}

fillSettingsSlot('screenShareUsage', () => <ScreenUsage />);
