/*
 * Passes the driver choice and the notice handler on to the platform layer; a null driver name
 * gives 0 without reaching selectDriver.
 */
#include "Velk/Velk.h"
#include "Velk/platform/Driver.h"
#include "Velk/platform/Notice.h"

int Velk_SelectDriver(const char* name) {
    return name != nullptr && velk::platform::selectDriver(name) ? 1 : 0;
}

void Velk_SetNoticeHandler(void (*handler)(const char* utf8Text, void* context), void* context) {
    velk::platform::setNoticeHandler(handler, context);
}
