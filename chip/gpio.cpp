// GPIO ports on the advanced high-performance bus.
#include "chip/chip.h"
#include "chip/hw.h"

// PC0-PC3 (JTAG), PD7 and PF0 are locked at reset: their commit bits must be
// set, with the lock key, before their configuration can change. The commit
// stays open until the next reset.
void GPIOPinUnlock(uint32_t port, uint8_t pins) {
    hw_write(port + GPIO_O_LOCK, GPIO_LOCK_KEY);
    hw_set(port + GPIO_O_CR, pins);
    hw_write(port + GPIO_O_LOCK, 0);
}

void GPIOPinWrite(uint32_t port, uint8_t pins, uint8_t val) {
    hw_write(port + GPIO_O_DATA + ((uint32_t)pins << 2), val);
}
int32_t GPIOPinRead(uint32_t port, uint8_t pins) {
    return (int32_t)hw_read(port + GPIO_O_DATA + ((uint32_t)pins << 2));
}

void GPIOPadConfigSet(uint32_t port, uint8_t pins, uint32_t strength, uint32_t type) {
    const uint32_t strength_regs[3] = {GPIO_O_DR2R, GPIO_O_DR4R, GPIO_O_DR8R};
    for (int i = 0; i < 3; i++) {
        if (strength & (1u << i)) hw_set(port + strength_regs[i], pins);
        else hw_clear(port + strength_regs[i], pins);
    }
    if (type == GPIO_PIN_TYPE_OD) hw_set(port + GPIO_O_ODR, pins);
    else hw_clear(port + GPIO_O_ODR, pins);
    if (type == GPIO_PIN_TYPE_STD_WPU) hw_set(port + GPIO_O_PUR, pins);
    else hw_clear(port + GPIO_O_PUR, pins);
    if (type == GPIO_PIN_TYPE_STD_WPD) hw_set(port + GPIO_O_PDR, pins);
    else hw_clear(port + GPIO_O_PDR, pins);
    if (type == GPIO_PIN_TYPE_ANALOG) {
        hw_clear(port + GPIO_O_DEN, pins);
        hw_set(port + GPIO_O_AMSEL, pins);
    } else {
        hw_set(port + GPIO_O_DEN, pins);
        hw_clear(port + GPIO_O_AMSEL, pins);
    }
}

static void pin_type(uint32_t port, uint8_t pins, bool output, bool alternate, uint32_t pad) {
    if (output) hw_set(port + GPIO_O_DIR, pins);
    else hw_clear(port + GPIO_O_DIR, pins);
    if (alternate) hw_set(port + GPIO_O_AFSEL, pins);
    else hw_clear(port + GPIO_O_AFSEL, pins);
    GPIOPadConfigSet(port, pins, GPIO_STRENGTH_2MA, pad);
}

void GPIOPinTypeGPIOOutput(uint32_t port, uint8_t pins) { pin_type(port, pins, true, false, GPIO_PIN_TYPE_STD); }
void GPIOPinTypeGPIOInput(uint32_t port, uint8_t pins) { pin_type(port, pins, false, false, GPIO_PIN_TYPE_STD); }
void GPIOPinTypeSSI(uint32_t port, uint8_t pins) { pin_type(port, pins, false, true, GPIO_PIN_TYPE_STD); }
void GPIOPinTypeUART(uint32_t port, uint8_t pins) { pin_type(port, pins, false, true, GPIO_PIN_TYPE_STD); }
void GPIOPinTypeADC(uint32_t port, uint8_t pins) { pin_type(port, pins, false, true, GPIO_PIN_TYPE_ANALOG); }

void GPIOPinConfigure(uint32_t cfg) {
    const uint32_t port = gpio_pincfg_port(cfg);
    const uint32_t shift = ((cfg >> 8) & 7u) * 4;
    uint32_t pctl = hw_read(port + GPIO_O_PCTL);
    pctl = (pctl & ~(0xFu << shift)) | ((cfg & 0xFu) << shift);
    hw_write(port + GPIO_O_PCTL, pctl);
}

void GPIOIntFallingEdgeEnable(uint32_t port, uint8_t pins) {
    hw_clear(port + GPIO_O_IS, pins);   // edges, not levels
    hw_clear(port + GPIO_O_IBE, pins);  // one edge, chosen by IEV
    hw_clear(port + GPIO_O_IEV, pins);  // falling
    hw_write(port + GPIO_O_ICR, pins);
    hw_set(port + GPIO_O_IM, pins);
}

void GPIOIntClear(uint32_t port, uint8_t pins) { hw_write(port + GPIO_O_ICR, pins); }

uint32_t GPIOIntNumber(uint32_t port) {
    // Ports A to E, F to H, J to L and M, N come in runs of vector numbers; P is apart.
    const uint32_t i = (port - GPIO_PORTA_BASE) / GPIO_PORT_SPAN;  // A..H, J..N, P: 0..13
    if (i < 5) return INT_GPIOA + i;
    if (i < 8) return INT_GPIOF + (i - 5);
    if (i < 11) return INT_GPIOJ + (i - 8);
    if (i < 13) return INT_GPIOM + (i - 11);
    return INT_GPIOP;
}
