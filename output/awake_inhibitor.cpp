/*
 * Asks the login manager over the system bus for a lock that blocks sleep and idle, and holds it
 * for the object's lifetime through the file descriptor the call returns.
 */
#include "output/awake_inhibitor.h"

#include <unistd.h>

#if defined(ZENFIR_HAVE_SD_BUS)
#include <systemd/sd-bus.h>
#endif

namespace zenfir {

AwakeInhibitor::AwakeInhibitor() {
#if defined(ZENFIR_HAVE_SD_BUS)
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                         "Inhibit", &error, &reply, "ssss", "sleep:idle", "Zenfir", "Output is running",
                         "block") >= 0) {
    int fd = -1;
    // The message closes its own descriptor when released, so a duplicate is kept.
    if (sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) fd_ = dup(fd);
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_unref(bus);
#endif
}

AwakeInhibitor::~AwakeInhibitor() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace zenfir
