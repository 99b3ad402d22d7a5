/*
 * Turns one structure element into an ElementBody. A raw body keeps its encoding id and, when it
 * is binary, its bytes. A body the stack already decoded is encoded again with the binary writer,
 * under its info's data type id. The Variant form accepts only an ExtensionObject.
 */
#include "commands/decode/extension_object_body.hpp"

#include "commands/decode/variant_kind_name.hpp"
#include "opcua/binary_writer.hpp"
#include "opcua/structure.hpp"

namespace qm::commands {

convert::Result<ElementBody> extension_object_body(const opcua::ExtensionObject& element) {
    using Outcome = convert::Result<ElementBody>;
    if (const opcua::ExtensionObject::RawBody* raw = element.raw()) {
        ElementBody body{raw->encoding_id, {}};
        // An XML body, or a binary one without bytes, keeps an empty byte vector instead of
        // failing.
        if (raw->encoding == opcua::BodyEncoding::Binary && raw->bytes) body.bytes = *raw->bytes;
        return Outcome::success(std::move(body));
    }
    if (const opcua::StructureValue* decoded = element.decoded()) {
        ElementBody body{opcua::NodeId(0, decoded->info().data_type_id), {}};
        opcua::BinaryWriter writer(body.bytes);
        decoded->encode(writer);
        return Outcome::success(std::move(body));
    }
    return Outcome::failure("extension object has no body");
}

convert::Result<ElementBody> extension_object_body(const opcua::Variant& element) {
    if (const auto* object = element.get_if<opcua::ExtensionObject>()) return extension_object_body(*object);
    return convert::Result<ElementBody>::failure("expected ExtensionObject, got " + variant_kind_name(element));
}

}  // namespace qm::commands
