/*
 * Turns a noted signal into a call from the event loop: a QSocketNotifier watches the handlers'
 * wake descriptor and passes the signal on.
 */
#include "app/interrupt_watch.h"

#include <QSocketNotifier>

#include "platform/interrupt.h"

namespace zenfir {

struct InterruptWatch::Impl {
  std::unique_ptr<QSocketNotifier> notifier;
};

InterruptWatch::InterruptWatch(std::function<void(int)> on_interrupt) : impl_(std::make_unique<Impl>()) {
  install_interrupt_handlers();
  const int fd = interrupt_wake_fd();
  // Without a descriptor nothing is watched, and the callback does not run.
  if (fd < 0) return;
  impl_->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated,
                   [callback = std::move(on_interrupt)] {
                     // Drained first, because a descriptor left readable would activate the
                     // notifier again.
                     interrupt_drain_wake();
                     if (const int signal_number = interrupt_signal(); signal_number != 0 && callback)
                       callback(signal_number);
                   });
}

InterruptWatch::~InterruptWatch() = default;

}  // namespace zenfir
