// Hibernation module and its battery-backed real-time clock. Writes to the
// module cross into the 32.768 kHz domain: each waits for write-complete.
#include "chip/chip.h"
#include "chip/hw.h"

static void wait_write_complete(void) {
    for (uint32_t n = 0; n < HW_POLL_LIMIT; n++) {
        if (hw_read(HIB_BASE + HIB_O_CTL) & HIB_CTL_WRC) return;
        hw_idle();
    }
}

static void hib_write(uint32_t offset, uint32_t value) {
    wait_write_complete();
    hw_write(HIB_BASE + offset, value);
    wait_write_complete();
}

static void ctl_update(uint32_t clear, uint32_t set) {
    const uint32_t ctl = hw_read(HIB_BASE + HIB_O_CTL) & ~HIB_CTL_WRC;
    hib_write(HIB_O_CTL, (ctl & ~clear) | set);
}

void HibernateEnableExpClk(uint32_t hib_clk) {
    (void)hib_clk;
    ctl_update(0, HIB_CTL_CLK32EN);
}
void HibernateClockConfig(uint32_t cfg) {
    ctl_update(HIB_CTL_OSCDRV | HIB_CTL_OSCBYP, cfg & (HIB_CTL_OSCDRV | HIB_CTL_OSCBYP));
}
void HibernateRTCEnable(void) { ctl_update(0, HIB_CTL_RTCEN); }
void HibernateRTCSet(uint32_t value) { hib_write(HIB_O_RTCLD, value); }
uint32_t HibernateRTCGet(void) { return hw_read(HIB_BASE + HIB_O_RTCC); }
void HibernateRTCMatchSet(uint32_t match, uint32_t value) {
    (void)match;  // the TM4C123 has one match register
    hib_write(HIB_O_RTCM0, value);
}
void HibernateRTCTrimSet(uint32_t trim) { hib_write(HIB_O_RTCT, trim & 0xFFFF); }
void HibernateWakeSet(uint32_t flags) {
    ctl_update(HIB_CTL_PINWEN | HIB_CTL_RTCWEN, flags & (HIB_CTL_PINWEN | HIB_CTL_RTCWEN));
}
void HibernateRequest(void) { ctl_update(0, HIB_CTL_HIBREQ); }
uint32_t HibernateIntStatus(bool masked) { return hw_read(HIB_BASE + (masked ? HIB_O_MIS : HIB_O_RIS)); }
void HibernateIntClear(uint32_t flags) { hib_write(HIB_O_IC, flags); }
void HibernateIntDisable(uint32_t flags) {
    const uint32_t im = hw_read(HIB_BASE + HIB_O_IM);
    hib_write(HIB_O_IM, im & ~flags);
}
// On this part the pins keep their state through hibernation only in VDD3ON
// mode, where VDD stays on. Retention off is VDD3ON clear: hibernation
// removes VDD, and the wake is a reset with every pin at its reset state.
void HibernateGPIORetentionDisable(void) { ctl_update(HIB_CTL_VDD3ON, 0); }
