#include "platform/desktop/ReduceMotion.h"

#include <gio/gio.h>

namespace pelmix {

bool desktopReducesMotion() {
    // Looked up once: the schema source does not change while the program runs, and the settings object follows
    // changes of the key by itself.
    static GSettings* settings = []() -> GSettings* {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source)
            return nullptr;
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
        if (!schema)
            return nullptr;
        const bool hasKey = g_settings_schema_has_key(schema, "enable-animations");
        g_settings_schema_unref(schema);
        return hasKey ? g_settings_new("org.gnome.desktop.interface") : nullptr;
    }();
    return settings && !g_settings_get_boolean(settings, "enable-animations");
}

} // namespace pelmix
