// On-chip ADC sample sequencers, processor-triggered.
#include "chip/chip.h"
#include "chip/hw.h"

// Sets up the ADC's sample sequencers, starts them from software and collects their results. A
// caller configures a sequencer and its steps, enables and triggers it, polls the raw or masked
// status, then clears the flag and drains the FIFO. All state is in the hardware registers, so
// configuration reads each register first to keep the neighbouring fields.
static uint32_t ss_reg(uint32_t base, uint32_t seq, uint32_t reg0) { return base + reg0 + seq * ADC_SS_STRIDE; }

void ADCSequenceConfigure(uint32_t base, uint32_t seq, uint32_t trigger, uint32_t priority) {
    // Each sequencer has a four-bit field in both registers, so sequencer 2 shifts by 8; a
    // priority fills only two of its bits.
    const uint32_t shift = seq * 4;
    uint32_t emux = hw_read(base + ADC_O_EMUX);
    hw_write(base + ADC_O_EMUX, (emux & ~(0xFu << shift)) | ((trigger & 0xF) << shift));
    uint32_t pri = hw_read(base + ADC_O_SSPRI);
    hw_write(base + ADC_O_SSPRI, (pri & ~(0x3u << shift)) | ((priority & 3) << shift));
}

void ADCSequenceStepConfigure(uint32_t base, uint32_t seq, uint32_t step, uint32_t config) {
    const uint32_t shift = step * 4;
    const uint32_t mux = ss_reg(base, seq, ADC_O_SSMUX0);
    hw_write(mux, (hw_read(mux) & ~(0xFu << shift)) | ((config & 0xF) << shift));
    const uint32_t emux = ss_reg(base, seq, ADC_O_SSEMUX0);
    // Bit 8 of config selects inputs 16 and up: channel 17 comes as 0x101, giving 1 in SSMUX and 1
    // in SSEMUX.
    hw_write(emux, (hw_read(emux) & ~(0xFu << shift)) | (((config >> 8) & 1u) << shift));
    uint32_t ctl_bits = 0;
    if (config & ADC_CTL_D) ctl_bits |= ADC_SSCTL_D;
    if (config & ADC_CTL_END) ctl_bits |= ADC_SSCTL_END;
    if (config & ADC_CTL_IE) ctl_bits |= ADC_SSCTL_IE;
    if (config & ADC_CTL_TS) ctl_bits |= ADC_SSCTL_TS;
    const uint32_t ctl = ss_reg(base, seq, ADC_O_SSCTL0);
    hw_write(ctl, (hw_read(ctl) & ~(0xFu << shift)) | (ctl_bits << shift));
}

void ADCSequenceEnable(uint32_t base, uint32_t seq) { hw_set(base + ADC_O_ACTSS, 1u << seq); }
void ADCProcessorTrigger(uint32_t base, uint32_t seq) { hw_write(base + ADC_O_PSSI, 1u << seq); }
uint32_t ADCIntStatus(uint32_t base, uint32_t seq, bool masked) {
    return hw_read(base + (masked ? ADC_O_ISC : ADC_O_RIS)) & (1u << seq);
}
void ADCIntClear(uint32_t base, uint32_t seq) { hw_write(base + ADC_O_ISC, 1u << seq); }
void ADCIntEnable(uint32_t base, uint32_t seq) { hw_set(base + ADC_O_IM, 1u << seq); }

// The buffer needs room for eight words; an empty FIFO returns 0 and leaves it untouched.
int32_t ADCSequenceDataGet(uint32_t base, uint32_t seq, uint32_t *buffer) {
    int32_t count = 0;
    // Sequencer 0 holds at most eight results.
    while (count < 8 && !(hw_read(ss_reg(base, seq, ADC_O_SSFSTAT0)) & ADC_SSFSTAT_EMPTY)) {
        buffer[count++] = hw_read(ss_reg(base, seq, ADC_O_SSFIFO0));
    }
    return count;
}
