// The pieces of a source code and their joined text.

#include "XmlSourceCode.h"

namespace xmldom {

// The vector owns the piece; the returned pointer stays valid through later appends, since only
// the unique_ptrs move, until clear frees it.
TXmlSourceCodePiece* TXmlSourceCode::add(const WideString& Text) {
    FPieces.push_back(std::make_unique<TXmlSourceCodePiece>(Text));
    return FPieces.back().get();
}

TXmlSourceCodePiece* TXmlSourceCode::item(int Index) const {
    if (Index < 0 || Index >= getCount()) return nullptr;
    return FPieces[static_cast<size_t>(Index)].get();
}

WideString TXmlSourceCode::getText() const {
    // The lengths are summed first so that one reservation fits: pieces "ab" and "cde" reserve 5.
    size_t length = 0;
    for (const auto& piece : FPieces) length += piece->getText().size();
    WideString result;
    result.reserve(length);
    for (const auto& piece : FPieces) result += piece->getText();
    return result;
}

}  // namespace xmldom
