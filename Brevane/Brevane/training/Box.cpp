/*
 * Stores only the given place and type; other members keep their declared defaults.
 */
#include "Box.h"

Box::Box(Type t, const std::string &parent_path, const std::string &box_path,
         const std::string &box_name)
    : name(box_name), path(box_path), parent(parent_path), type(t)
{
}

Box::~Box() = default;
