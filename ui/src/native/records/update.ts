// The update notice's records (src/lib/update/records.h).
// Results member for member as the native result writer puts them out (a
// member typed `| null` is written as null when it has no value, an optional
// one is left out then); requests field for field as the native reader takes
// them (snake_case; an optional field is one the record may go without).
// Each is declared here only; tools/check_commands.mjs compares them with the
// native records of the same feature, kinds of value included.

export interface UpdateNotice {
  version: string;
  notes: string;
  download_page: string;
}
