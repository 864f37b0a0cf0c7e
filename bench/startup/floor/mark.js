// The floor page marks its first frame the way the web client marks its start screen.
document.addEventListener('DOMContentLoaded', function () {
  requestAnimationFrame(function () {
    performance.mark('qf:interactive');
  });
});
