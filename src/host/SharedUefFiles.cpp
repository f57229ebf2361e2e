/*
 * Passes UEF cursors between Host and the shared-file functions, expanding each path first and
 * turning away an empty or overlong name before any open.
 */
#include <cstdlib>

#include "host/Host.h"
#include "uef/SharedUef.h"

// The core's shared UEF files, by the name as expanded.
UefCursor* Host::OpenUef(const char* path, uint16_t version, std::string* error)
{
    // Cleared first, so an empty name returns null with no error text.
    if (error)
        error->clear();
    if (!path || !*path)
        return nullptr;
    OwnedString expanded(ExpandPath(path));
    if (!expanded) {
        if (error)
            *error = std::string(path) + ": the name is too long";
        return nullptr;
    }
    return uef::OpenShared(expanded.get(), version, error);
}

void Host::CloseUef(UefCursor* cursor)
{
    uef::CloseShared(cursor);
}

void Host::CloseAllUefs()
{
    uef::CloseAllShared();
}
