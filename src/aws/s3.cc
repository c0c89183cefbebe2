/*
 * Implements the S3 client: HeadBucket and ListObjectsV2 over REST-XML, paging over ListObjectsV2,
 * and a bucket-region lookup built on HeadBucket. Each operation copies its input and builds an
 * Operation whose validate, marshal and unmarshal lambdas cast r.params and r.data back to the
 * concrete types. It hands that Operation, with the copies, to the base client's Call, so the
 * casts must match what Call is given. Marshal first points the URL at the bucket, by host or
 * path, then adds query parameters and headers.
 */
#include "aws/s3.h"

#include "aws/errors.h"
#include "aws/gostring.h"
#include "aws/protocol.h"
#include "aws/session.h"

#include <cctype>

namespace aws::s3 {

namespace {

// Only fixed service facts are set; signing region and endpoint are left empty here.
ClientInfo Info() {
  ClientInfo i;
  i.service_name = "s3";
  i.service_id = "S3";
  i.signing_name = "s3";
  i.api_version = "2006-03-01";
  return i;
}

base::Error MissingParam(std::string_view shape, std::string_view field) {
  // The same message covers an unset and an empty field. HeadBucket gives "...minimum field size
  // of 1, HeadBucketInput.Bucket.".
  return NewClientError(kErrInvalidParameter,
                        fmt::format("1 validation error(s) found.\n- minimum field size of 1, {}.{}.",
                                    shape, field));
}

// Points the request at the bucket: virtual-hosted (bucket.host) unless
// path-style is asked for or the bucket or host cannot take it.
void AddressBucket(Request& r, const std::string& bucket) {
  Url& u = r.http_request.url;
  std::string base = u.path;
  while (!base.empty() && base.back() == '/') base.pop_back();
  bool path_style = r.config.s3_force_path_style.value_or(false);
  // An IP host cannot take a bucket label. Over https a dotted bucket would add labels that a
  // wildcard certificate matching one label does not cover, so both cases fall back to path-style.
  bool virtual_ok = !path_style && IsDNSCompatibleBucket(bucket) && !IsIPLiteral(u.host) &&
                    !(u.scheme == "https" && bucket.find('.') != std::string::npos);
  if (virtual_ok) {
    // Host "h" with path "/" and bucket "logs" becomes host "logs.h" and path "/". Path-style
    // gives host "h" and path "/logs".
    u.host = bucket + "." + u.host;
    u.path = base.empty() ? "/" : base + "/";
  } else {
    u.path = base + "/" + UriEscape(bucket);
  }
  // The Host header follows any host rewrite above and keeps the port.
  SetHeader(r.http_request.headers, "Host", u.HostPort());
}

std::string Decode(const std::string& s, bool url) {
  // Decoding applies only for url encoding. Input that fails to unescape is kept as it came, and
  // '+' reads as a space.
  if (!url) return s;
  std::string out;
  if (!UriUnescape(s, out, /*plus_is_space=*/true)) return s;
  return out;
}

}  // namespace

bool IsDNSCompatibleBucket(std::string_view b) {
  // Allows 3 to 63 characters drawn only from lowercase letters, digits, '-' and '.'. Both ends
  // must be alphanumeric, with no "..", ".-" or "-.", and the whole must not read as an IP.
  // Uppercase passes isalnum at the ends but is rejected by the loop.
  if (b.size() < 3 || b.size() > 63) return false;
  if (!std::isalnum(static_cast<unsigned char>(b.front())) ||
      !std::isalnum(static_cast<unsigned char>(b.back())))
    return false;
  for (size_t i = 0; i < b.size(); ++i) {
    char c = b[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
    if (c == '.' && i + 1 < b.size() && (b[i + 1] == '.' || b[i + 1] == '-')) return false;
    if (c == '-' && i + 1 < b.size() && b[i + 1] == '.') return false;
  }
  return !IsIPLiteral(b);
}

Option WithPathStyle(bool path_style) {
  // Sets the choice on the request's own config copy, for that call only.
  return [path_style](Request& r) { r.config.s3_force_path_style = path_style; };
}

std::string HeadBucketInput::GoString() const {
  return GoStringBuilder("s3.HeadBucketInput")
      .Str("Bucket", Bucket)
      .Str("ExpectedBucketOwner", ExpectedBucketOwner)
      .Done();
}

std::string ListObjectsV2Input::GoString() const {
  return GoStringBuilder("s3.ListObjectsV2Input")
      .Str("Bucket", Bucket)
      .Str("ContinuationToken", ContinuationToken)
      .Str("Delimiter", Delimiter)
      .Str("EncodingType", EncodingType)
      .Str("ExpectedBucketOwner", ExpectedBucketOwner)
      .Bool("FetchOwner", FetchOwner)
      .Int("MaxKeys", MaxKeys)
      .Str("Prefix", Prefix)
      .Str("StartAfter", StartAfter)
      .Done();
}

Client::Client(const Session& session, const std::vector<Config>& configs)
    : client_(session, Info(), configs) {
  protocol::Install(client_.handlers, protocol::Kind::kRestXml);
}

base::ErrorOr<HeadBucketOutput> Client::HeadBucketWithContext(const base::Context& ctx,
                                                              const HeadBucketInput& in,
                                                              const std::vector<Option>& options) {
  // The copy outlives the call and is what r.params points at during it.
  HeadBucketInput params = in;
  HeadBucketOutput out;
  Operation op;
  op.name = "HeadBucket";
  op.http_method = "HEAD";
  op.validate = [](const Request& r) {
    auto* p = static_cast<const HeadBucketInput*>(r.params);
    return p->Bucket.value_or("").empty() ? MissingParam("HeadBucketInput", "Bucket") : base::Error();
  };
  op.marshal = [](Request& r) {
    auto* p = static_cast<HeadBucketInput*>(r.params);
    // Bucket is dereferenced unchecked, relying on validate having rejected an unset or empty
    // bucket first.
    AddressBucket(r, *p->Bucket);
    if (p->ExpectedBucketOwner) {
      SetHeader(r.http_request.headers, "X-Amz-Expected-Bucket-Owner", *p->ExpectedBucketOwner);
    }
    return base::Error();
  };
  op.unmarshal = [](Request& r) {
    auto* o = static_cast<HeadBucketOutput*>(r.data);
    // A missing region header leaves BucketRegion empty, which GetBucketRegion reads as us-east-1.
    if (const std::string* h = FindHeader(r.http_response->headers, "X-Amz-Bucket-Region")) {
      o->BucketRegion = *h;
    }
    return base::Error();
  };
  if (auto err = client_.Call(ctx, std::move(op), &params, &out, options)) return err;
  return out;
}

base::ErrorOr<ListObjectsV2Output> Client::ListObjectsV2WithContext(
    const base::Context& ctx, const ListObjectsV2Input& in, const std::vector<Option>& options) {
  ListObjectsV2Input params = in;
  // Asking for "url" makes the service escape keys in the XML, and unmarshal decodes them. A
  // caller's own EncodingType is sent unchanged.
  if (!params.EncodingType) params.EncodingType = "url";
  ListObjectsV2Output out;
  Operation op;
  op.name = "ListObjectsV2";
  op.http_method = "GET";
  op.validate = [](const Request& r) {
    auto* p = static_cast<const ListObjectsV2Input*>(r.params);
    return p->Bucket.value_or("").empty() ? MissingParam("ListObjectsV2Input", "Bucket")
                                          : base::Error();
  };
  op.marshal = [](Request& r) {
    auto* p = static_cast<ListObjectsV2Input*>(r.params);
    AddressBucket(r, *p->Bucket);
    QueryParams q;
    // list-type=2 selects the V2 listing; the other parameters follow in a fixed order, each only
    // when set.
    q.emplace_back("list-type", "2");
    if (p->ContinuationToken) q.emplace_back("continuation-token", *p->ContinuationToken);
    if (p->Delimiter) q.emplace_back("delimiter", *p->Delimiter);
    if (p->EncodingType) q.emplace_back("encoding-type", *p->EncodingType);
    // FetchOwner is sent whenever it is set, as "true" or "false".
    if (p->FetchOwner) q.emplace_back("fetch-owner", *p->FetchOwner ? "true" : "false");
    if (p->MaxKeys) q.emplace_back("max-keys", std::to_string(*p->MaxKeys));
    if (p->Prefix) q.emplace_back("prefix", *p->Prefix);
    if (p->StartAfter) q.emplace_back("start-after", *p->StartAfter);
    r.http_request.url.query = EncodeQuery(q);
    if (p->ExpectedBucketOwner) {
      SetHeader(r.http_request.headers, "X-Amz-Expected-Bucket-Owner", *p->ExpectedBucketOwner);
    }
    return base::Error();
  };
  op.unmarshal = [](Request& r) {
    pugi::xml_document doc;
    if (auto err = protocol::ParseXmlBody(r, doc)) return err;
    auto* o = static_cast<ListObjectsV2Output*>(r.data);
    pugi::xml_node root = doc.document_element();
    o->EncodingType = root.child("EncodingType").text().as_string();
    // Decoding follows the EncodingType the answer reports, not the one requested.
    bool url = o->EncodingType == "url";
    o->Name = root.child("Name").text().as_string();
    o->Prefix = Decode(root.child("Prefix").text().as_string(), url);
    o->Delimiter = Decode(root.child("Delimiter").text().as_string(), url);
    o->StartAfter = Decode(root.child("StartAfter").text().as_string(), url);
    // Continuation tokens are opaque and are never decoded.
    o->ContinuationToken = root.child("ContinuationToken").text().as_string();
    o->NextContinuationToken = root.child("NextContinuationToken").text().as_string();
    // Missing numeric elements read as 0.
    o->KeyCount = root.child("KeyCount").text().as_llong();
    o->MaxKeys = root.child("MaxKeys").text().as_llong();
    // Only the exact text "true" marks a truncated listing.
    o->IsTruncated = std::string_view(root.child("IsTruncated").text().as_string()) == "true";
    for (pugi::xml_node c : root.children("Contents")) {
      Object obj;
      // Key and Size stay unset when their elements are missing, whereas the string fields become
      // "".
      if (pugi::xml_node k = c.child("Key")) obj.Key = Decode(k.text().as_string(), url);
      if (pugi::xml_node s = c.child("Size")) obj.Size = s.text().as_llong();
      obj.ETag = c.child("ETag").text().as_string();
      obj.LastModified = c.child("LastModified").text().as_string();
      obj.StorageClass = c.child("StorageClass").text().as_string();
      o->Contents.push_back(std::move(obj));
    }
    for (pugi::xml_node c : root.children("CommonPrefixes")) {
      o->CommonPrefixes.push_back(Decode(c.child("Prefix").text().as_string(), url));
    }
    return base::Error();
  };
  if (auto err = client_.Call(ctx, std::move(op), &params, &out, options)) return err;
  return out;
}

base::Error Client::ListObjectsV2PagesWithContext(const base::Context& ctx,
                                                  const ListObjectsV2Input& in,
                                                  const ListObjectsV2PageFunc& fn,
                                                  const std::vector<Option>& options) {
  // Only ContinuationToken changes between pages; every other input member is resent as given.
  ListObjectsV2Input next = in;
  for (;;) {
    auto page = ListObjectsV2WithContext(ctx, next, options);
    if (!page.ok()) return page.error();
    // A truncated page without a next token counts as last, so the loop cannot fetch the same page
    // forever.
    bool last = !page->IsTruncated || page->NextContinuationToken.empty();
    // `fn` sees every page, including the last. An error on a later page is returned after the
    // earlier pages were delivered.
    if (!fn(*page, last) || last) return {};
    next.ContinuationToken = page->NextContinuationToken;
  }
}

base::ErrorOr<std::string> GetBucketRegion(const base::Context& ctx, const Session& session,
                                           const std::string& bucket,
                                           const std::string& region_hint,
                                           const std::vector<Option>& options) {
  std::vector<Config> cfgs;
  // Without a hint the copied session keeps its own region.
  if (!region_hint.empty()) cfgs.push_back(Config().WithRegion(region_hint));
  Client client(session.Copy(cfgs));
  std::vector<Option> all;
  // This option comes first in the list, so the caller's options can override its settings.
  all.push_back([](Request& r) {
    r.config.credentials = AnonymousCredentials();
    r.config.s3_force_path_style = true;
    r.allow_missing_region = true;
    // The region header is the answer whatever the status.
    r.handlers.validate_response.SwapNamed({kValidateResponseHandler, [](Request& req) {
      int status = req.http_response ? req.http_response->status : 0;
      bool has_region =
          req.http_response && FindHeader(req.http_response->headers, "X-Amz-Bucket-Region");
      if (!has_region && (status < 200 || status >= 300)) {
        req.error = NewServiceError("UnknownError", "unknown error", status, req.request_id);
      }
    }});
  });
  all.insert(all.end(), options.begin(), options.end());
  HeadBucketInput in;
  in.Bucket = bucket;
  auto out = client.HeadBucketWithContext(ctx, in, all);
  if (!out.ok()) return out.error();
  // An empty region means us-east-1, and "EU" means eu-west-1; any other value is returned as
  // given.
  if (out->BucketRegion.empty()) return std::string("us-east-1");
  if (out->BucketRegion == "EU") return std::string("eu-west-1");
  return out->BucketRegion;
}

}  // namespace aws::s3
