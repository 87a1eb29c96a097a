/*
 * Holds the single table of installable operations, built on first use so that it exists before
 * anything is installed in it.
 */
#include "app/later_parts.h"

namespace vistrel::app {
TLaterParts& Later() {
    static TLaterParts parts;
    return parts;
}
} // namespace vistrel::app
