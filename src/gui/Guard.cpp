/*
 * Turns a handler's exception into a false return; DbError is caught ahead of std::exception so
 * that its own message is shown.
 */
#include "gui/Guard.h"

#include "data/DbError.h"
#include "platform/UserInteraction.h"

#include <QString>

bool guarded(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const SilentAbort&) {
    } catch (const DbError& e) {
        ui().showError(e.message());
    } catch (const std::exception& e) {
        ui().showError(QString::fromUtf8(e.what()));
    }
    return false;
}
