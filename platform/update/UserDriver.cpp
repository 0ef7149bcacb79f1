/*
 * Defines the driver interface's virtual destructor out of line, nothing else.
 */
#include "platform/update/UserDriver.h"

namespace platform::update {

UserDriver::~UserDriver() = default;

}  // namespace platform::update
