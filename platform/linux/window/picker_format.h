// Display pictures of the date-time picker come in the other system's notation
// ("yyyy-MM-dd HH:mm:ss", 'quoted' literals, "tt" for AM/PM); QDateTimeEdit
// reads a different one.
#pragma once

#include <QString>

// The Qt display format showing the same fields. Letters that are fields in
// Qt's notation but not in the source's are quoted so they show as typed.
QString QtPickerFormat(const QString& picture);
