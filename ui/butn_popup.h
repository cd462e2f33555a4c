// The option popup: a strip showing the selected item of a short list;
// pressing it opens the list in the menu bar's popup slot, and the item
// picked there becomes the selection.
#pragma once
#include <string>
#include <vector>

// The items between separators, in order (a trailing separator gives an
// empty last item).
std::vector<std::string> BTN_popup_items(const std::string& items, char separator);
// The popup's id: the integer part of y * 1024 + x.
int BTN_popup_id(float x, float y);
// True in the frame in which a picked item was taken into *selected. Only a
// pick changes *selected beyond keeping it inside the list.
bool BTN_popup(float x, float y, int* selected, const std::string& items, const std::string& label_markup,
               char separator);
