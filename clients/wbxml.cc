#include "clients/wbxml.h"

#include <vector>

#include "foundation/xml.h"

namespace vantrel {
namespace {

struct wbxml_tag {
  unsigned char page;
  unsigned char token;
  char const* name;
};

// MS-ASWBXML code pages, only the tokens the client may meet.
constexpr wbxml_tag tag_table[] = {
    // 0 AirSync
    {0, 0x05, "Sync"}, {0, 0x06, "Responses"}, {0, 0x07, "Add"}, {0, 0x08, "Change"},
    {0, 0x09, "Delete"}, {0, 0x0A, "Fetch"}, {0, 0x0B, "SyncKey"}, {0, 0x0D, "ServerId"},
    {0, 0x0E, "Status"}, {0, 0x0F, "Collection"}, {0, 0x10, "Class"}, {0, 0x12, "CollectionId"},
    {0, 0x13, "GetChanges"}, {0, 0x14, "MoreAvailable"}, {0, 0x15, "WindowSize"},
    {0, 0x16, "Commands"}, {0, 0x17, "Options"}, {0, 0x18, "FilterType"}, {0, 0x1B, "Conflict"},
    {0, 0x1C, "Collections"}, {0, 0x1D, "ApplicationData"}, {0, 0x1E, "DeletesAsMoves"},
    {0, 0x20, "Supported"}, {0, 0x21, "SoftDelete"}, {0, 0x22, "MIMESupport"},
    {0, 0x23, "MIMETruncation"}, {0, 0x24, "Wait"}, {0, 0x25, "Limit"}, {0, 0x26, "Partial"},
    {0, 0x27, "ConversationMode"}, {0, 0x28, "MaxItems"}, {0, 0x29, "HeartbeatInterval"},
    // 1 Contacts
    {1, 0x05, "Anniversary"}, {1, 0x06, "AssistantName"}, {1, 0x07, "AssistantPhoneNumber"},
    {1, 0x08, "Birthday"}, {1, 0x0C, "Business2PhoneNumber"}, {1, 0x0D, "BusinessAddressCity"},
    {1, 0x0E, "BusinessAddressCountry"}, {1, 0x0F, "BusinessAddressPostalCode"},
    {1, 0x10, "BusinessAddressState"}, {1, 0x11, "BusinessAddressStreet"},
    {1, 0x12, "BusinessFaxNumber"}, {1, 0x13, "BusinessPhoneNumber"},
    {1, 0x14, "CarPhoneNumber"}, {1, 0x15, "Categories"}, {1, 0x16, "Category"},
    {1, 0x17, "Children"}, {1, 0x18, "Child"}, {1, 0x19, "CompanyName"}, {1, 0x1A, "Department"},
    {1, 0x1B, "Email1Address"}, {1, 0x1C, "Email2Address"}, {1, 0x1D, "Email3Address"},
    {1, 0x1E, "FileAs"}, {1, 0x1F, "FirstName"}, {1, 0x20, "Home2PhoneNumber"},
    {1, 0x21, "HomeAddressCity"}, {1, 0x22, "HomeAddressCountry"},
    {1, 0x23, "HomeAddressPostalCode"}, {1, 0x24, "HomeAddressState"},
    {1, 0x25, "HomeAddressStreet"}, {1, 0x26, "HomeFaxNumber"}, {1, 0x27, "HomePhoneNumber"},
    {1, 0x28, "JobTitle"}, {1, 0x29, "LastName"}, {1, 0x2A, "MiddleName"},
    {1, 0x2B, "MobilePhoneNumber"}, {1, 0x2C, "OfficeLocation"}, {1, 0x2D, "OtherAddressCity"},
    {1, 0x2E, "OtherAddressCountry"}, {1, 0x2F, "OtherAddressPostalCode"},
    {1, 0x30, "OtherAddressState"}, {1, 0x31, "OtherAddressStreet"}, {1, 0x32, "PagerNumber"},
    {1, 0x33, "RadioPhoneNumber"}, {1, 0x34, "Spouse"}, {1, 0x35, "Suffix"}, {1, 0x36, "Title"},
    {1, 0x37, "WebPage"}, {1, 0x38, "YomiCompanyName"}, {1, 0x39, "YomiFirstName"},
    {1, 0x3A, "YomiLastName"}, {1, 0x3C, "Picture"}, {1, 0x3D, "Alias"},
    {1, 0x3E, "WeightedRank"},
    // 4 Calendar
    {4, 0x05, "TimeZone"}, {4, 0x06, "AllDayEvent"}, {4, 0x07, "Attendees"},
    {4, 0x08, "Attendee"}, {4, 0x09, "Email"}, {4, 0x0A, "Name"}, {4, 0x0D, "BusyStatus"},
    {4, 0x0E, "Categories"}, {4, 0x0F, "Category"}, {4, 0x11, "DtStamp"}, {4, 0x12, "EndTime"},
    {4, 0x13, "Exception"}, {4, 0x14, "Exceptions"}, {4, 0x15, "Deleted"},
    {4, 0x16, "ExceptionStartTime"}, {4, 0x17, "Location"}, {4, 0x18, "MeetingStatus"},
    {4, 0x19, "OrganizerEmail"}, {4, 0x1A, "OrganizerName"}, {4, 0x1B, "Recurrence"},
    {4, 0x1C, "Type"}, {4, 0x1D, "Until"}, {4, 0x1E, "Occurrences"}, {4, 0x1F, "Interval"},
    {4, 0x20, "DayOfWeek"}, {4, 0x21, "DayOfMonth"}, {4, 0x22, "WeekOfMonth"},
    {4, 0x23, "MonthOfYear"}, {4, 0x24, "Reminder"}, {4, 0x25, "Sensitivity"},
    {4, 0x26, "Subject"}, {4, 0x27, "StartTime"}, {4, 0x28, "UID"}, {4, 0x29, "AttendeeStatus"},
    {4, 0x2A, "AttendeeType"}, {4, 0x33, "DisallowNewTimeProposal"},
    {4, 0x34, "ResponseRequested"}, {4, 0x35, "AppointmentReplyTime"},
    {4, 0x36, "ResponseType"}, {4, 0x37, "CalendarType"}, {4, 0x38, "IsLeapMonth"},
    {4, 0x39, "FirstDayOfWeek"}, {4, 0x3A, "OnlineMeetingConfLink"},
    {4, 0x3B, "OnlineMeetingExternalLink"},
    // 7 FolderHierarchy
    {7, 0x07, "DisplayName"}, {7, 0x08, "ServerId"}, {7, 0x09, "ParentId"}, {7, 0x0A, "Type"},
    {7, 0x0C, "Status"}, {7, 0x0E, "Changes"}, {7, 0x0F, "Add"}, {7, 0x10, "Delete"},
    {7, 0x11, "Update"}, {7, 0x12, "SyncKey"}, {7, 0x13, "FolderCreate"},
    {7, 0x14, "FolderDelete"}, {7, 0x15, "FolderUpdate"}, {7, 0x16, "FolderSync"},
    {7, 0x17, "Count"},
    // 12 Contacts2
    {12, 0x05, "CustomerId"}, {12, 0x06, "GovernmentId"}, {12, 0x07, "IMAddress"},
    {12, 0x08, "IMAddress2"}, {12, 0x09, "IMAddress3"}, {12, 0x0A, "ManagerName"},
    {12, 0x0B, "CompanyMainPhone"}, {12, 0x0C, "AccountName"}, {12, 0x0D, "NickName"},
    {12, 0x0E, "MMS"},
    // 17 AirSyncBase
    {17, 0x06, "Type"}, {17, 0x0A, "Body"}, {17, 0x0B, "Data"}, {17, 0x0C, "EstimatedDataSize"},
    {17, 0x0D, "Truncated"}, {17, 0x16, "NativeBodyType"}, {17, 0x1B, "Status"},
};

// Global tokens (WBXML 1.3 §7.1).
constexpr int switch_page = 0x00;
constexpr int end_token = 0x01;
constexpr int inline_string = 0x03;
// The bit of a tag with content; bytes at or below this value are looked up
// unchanged.
constexpr int content_bit = 0x40;
constexpr int last_plain_token = 0x44;
constexpr int header_length = 4;

}  // namespace

str wbxml_tag_name(int page, int token) {
  for (wbxml_tag const& t : tag_table)
    if (t.page == page && t.token == token) return t.name;
  return str();
}

str wbxml_to_xml(str const& body) {
  str out;
  std::vector<str> open;
  int page = 0;
  int const n = body.length();
  int i = header_length;
  while (i < n) {
    int const byte = body[i++];
    if (byte == switch_page) {
      if (i >= n) return str();
      page = body[i++];
    } else if (byte == end_token) {
      if (!open.empty()) {
        out += "</";
        out += open.back();
        out += ">";
        open.pop_back();
      }
    } else if (byte == inline_string) {
      int j = i;
      while (j < n && body[j] != 0) j++;
      if (j >= n) return str();
      // Text is escaped: whatever a contact's name holds stays text.
      out += xml_escape(body.midstr(i, j - i));
      i = j + 1;
    } else {
      int const token = byte > last_plain_token ? byte - content_bit : byte;
      str const name = wbxml_tag_name(page, token);
      if (name.empty()) return str();
      out += "<";
      out += name;
      out += ">";
      open.push_back(name);
    }
  }
  return out;
}

}  // namespace vantrel
