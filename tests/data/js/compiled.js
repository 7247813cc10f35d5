// Stand-in for the viewer's form API, for the script-context tests: the
// least that the library's field-script snippets call.
var window = {};
var updatedFields = {};
var docViewer = { _pageNum: -1 };
var display = { visible: 0, hidden: 1, noPrint: 2, noView: 3 };

function obj_2_json(o) { return JSON.stringify(o); }

function FormField(record) {
  this.name = record.name;
  this.value = record.value;
  this.actions = record.actions || {};
}
FormField.prototype.record = function () {
  if (!updatedFields[this.name]) updatedFields[this.name] = {};
  return updatedFields[this.name];
};
FormField.prototype.setValue = function (v) {
  this.value = v;
  this.record().value = v;
};
FormField.prototype.setDisplay = function (d) { this.record().display = d; };
FormField.prototype.triggerAction = function (key, event) {
  var chain = this.actions[key] || [];
  for (var i = 0; i < chain.length; ++i) {
    new Function('event', chain[i].javascript).call(this, event);
  }
};

var annotationManager = {
  fieldManager: {
    fields: {},
    getField: function (name) {
      return Object.prototype.hasOwnProperty.call(this.fields, name) ? this.fields[name] : false;
    }
  }
};

function loadDocument(json) {
  var info = JSON.parse(json);
  var fields = {};
  for (var i = 0; i < info.fields.length; ++i) fields[info.fields[i].name] = new FormField(info.fields[i]);
  annotationManager.fieldManager.fields = fields;
}

window.Core = { Annotations: { Forms: { PDFJS: { Events: { Field: {
  create: function (type, field, props) {
    var e = { type: type, target: field, rc: true, change: '' };
    for (var k in props) e[k] = props[k];
    return e;
  }
} } } } } };

loadDocument(jsonpdfinfo);
